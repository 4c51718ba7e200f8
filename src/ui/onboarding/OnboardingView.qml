import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kolvi.Theme

// The first-run flow as the main window's whole content: the brand panel on
// the left and, on the right, the welcome page (step 0) or the access step.
ThemedPane {
    id: view

    // The OnboardingModel.
    required property var model
    property bool spinning: true

    objectName: "onboarding"

    RowLayout {
        anchors.fill: parent
        spacing: 0

        BrandPanel {
            Layout.fillHeight: true
            Layout.preferredWidth: 420
            note: view.model.brandNote
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                id: stepContent

                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 64
                anchors.rightMargin: 64
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: view.model.showsWelcome ? welcome : access
            }
        }
    }

    // Return is the page's default button: "Get started" on the welcome
    // page, "Continue" on the access step while it is enabled. One shortcut
    // for both, so that a page on its way out never competes for the key.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: view.model.showsWelcome || (view.model.accessStep?.canContinue ?? false)
        onActivated: {
            if (view.model.showsWelcome)
                view.model.getStarted()
            else
                view.model.finish()
        }
    }

    Component {
        id: welcome

        WelcomePage {
            objectName: "welcomePage"
            model: view.model
        }
    }
    Component {
        id: access

        AccessStep {
            objectName: "accessStep"
            access: view.model.accessStep
            engineStrip: view.model.engineStrip
            spinning: view.spinning
            onBackRequested: view.model.back()
            onContinueRequested: view.model.finish()
        }
    }
}
