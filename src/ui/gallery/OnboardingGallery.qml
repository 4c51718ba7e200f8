import QtQuick
import Kolvi.Theme
import Kolvi.Onboarding

// The first-run flow at the main window's size, on the step its model holds.
Window {
    id: gallery

    required property var onboarding

    width: 1280
    height: 820
    color: Theme.page

    OnboardingView {
        anchors.fill: parent
        model: gallery.onboarding
        spinning: false
    }
}
