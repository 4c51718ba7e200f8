#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <span>

class QQmlEngine;
class QJSEngine;

namespace kolvi {

class AppearanceSource;

// The one palette, type scale and set of measures of every view. Fourteen
// colours have a light and a dark value and follow the appearance source
// given to the engine; `amber` is the same in both. Views bind to these
// properties, so a change of appearance repaints them without rebuilding.
//
// Sizes are logical pixels (a point of the design is one pixel at scale 1);
// fonts are pinned to DejaVu so that pictures of views stay the same.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

    Q_PROPERTY(QColor page READ page NOTIFY darkChanged)
    Q_PROPERTY(QColor band READ band NOTIFY darkChanged)
    Q_PROPERTY(QColor line READ line NOTIFY darkChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY darkChanged)
    Q_PROPERTY(QColor onInk READ onInk NOTIFY darkChanged)
    Q_PROPERTY(QColor body READ body NOTIFY darkChanged)
    Q_PROPERTY(QColor muted READ muted NOTIFY darkChanged)
    Q_PROPERTY(QColor faint READ faint NOTIFY darkChanged)
    Q_PROPERTY(QColor mark READ mark NOTIFY darkChanged)
    Q_PROPERTY(QColor markSoft READ markSoft NOTIFY darkChanged)
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor rec READ rec NOTIFY darkChanged)
    Q_PROPERTY(QColor ok READ ok NOTIFY darkChanged)
    Q_PROPERTY(QColor navSelected READ navSelected NOTIFY darkChanged)
    Q_PROPERTY(QColor checkboxBorder READ checkboxBorder NOTIFY darkChanged)

    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)
    Q_PROPERTY(QFont titleFont READ titleFont CONSTANT)
    Q_PROPERTY(QFont title2Font READ title2Font CONSTANT)
    Q_PROPERTY(QFont title3Font READ title3Font CONSTANT)
    Q_PROPERTY(QFont headlineFont READ headlineFont CONSTANT)
    Q_PROPERTY(QFont bodyFont READ bodyFont CONSTANT)
    Q_PROPERTY(QFont calloutFont READ calloutFont CONSTANT)
    Q_PROPERTY(QFont subheadlineFont READ subheadlineFont CONSTANT)
    Q_PROPERTY(QFont captionFont READ captionFont CONSTANT)
    Q_PROPERTY(QFont eyebrowFont READ eyebrowFont CONSTANT)
    Q_PROPERTY(QFont monoFont READ monoFont CONSTANT)
    Q_PROPERTY(QFont brandFont READ brandFont CONSTANT)

    Q_PROPERTY(int sidebarWidth READ sidebarWidth CONSTANT)
    Q_PROPERTY(int hairline READ hairline CONSTANT)
    Q_PROPERTY(int pageInset READ pageInset CONSTANT)
    Q_PROPERTY(int spacingSmall READ spacingSmall CONSTANT)
    Q_PROPERTY(int spacing READ spacing CONSTANT)
    Q_PROPERTY(int spacingLarge READ spacingLarge CONSTANT)
    Q_PROPERTY(int cornerRadius READ cornerRadius CONSTANT)

public:
    enum class Colour {
        Page,
        Band,
        Line,
        Ink,
        OnInk,
        Body,
        Muted,
        Faint,
        Mark,
        MarkSoft,
        Amber,
        Rec,
        Ok,
        NavSelected,
        CheckboxBorder
    };

    // One colour of the palette: its name in views, and its 0xRRGGBB values.
    struct Swatch {
        Colour colour;
        const char *name;
        quint32 light;
        quint32 dark;
    };
    static std::span<const Swatch> swatches();

    // The colour for the given appearance.
    static QColor colour(Colour colour, bool dark);

    // Follows `appearance` (light while there is none).
    explicit Theme(AppearanceSource *appearance, QObject *parent = nullptr);

    // The theme an engine's views use: its appearance is the source given
    // with useAppearance() before the engine loaded anything (light without
    // one).
    static Theme *create(QQmlEngine *engine, QJSEngine *);
    static void useAppearance(QQmlEngine &engine, AppearanceSource *source);

    bool dark() const;
    void setAppearance(AppearanceSource *source);

    QColor page() const { return colour(Colour::Page); }
    QColor band() const { return colour(Colour::Band); }
    QColor line() const { return colour(Colour::Line); }
    QColor ink() const { return colour(Colour::Ink); }
    QColor onInk() const { return colour(Colour::OnInk); }
    QColor body() const { return colour(Colour::Body); }
    QColor muted() const { return colour(Colour::Muted); }
    QColor faint() const { return colour(Colour::Faint); }
    QColor mark() const { return colour(Colour::Mark); }
    QColor markSoft() const { return colour(Colour::MarkSoft); }
    QColor amber() const { return colour(Colour::Amber); }
    QColor rec() const { return colour(Colour::Rec); }
    QColor ok() const { return colour(Colour::Ok); }
    QColor navSelected() const { return colour(Colour::NavSelected); }
    QColor checkboxBorder() const { return colour(Colour::CheckboxBorder); }

    static QString fontFamily();
    static QString monoFamily();
    // A font of the pinned family at `pixelSize` logical pixels.
    static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont titleFont() { return font(22); }
    static QFont title2Font() { return font(17); }
    static QFont title3Font() { return font(15); }
    static QFont headlineFont() { return font(13, QFont::DemiBold); }
    static QFont bodyFont() { return font(13); }
    static QFont calloutFont() { return font(12); }
    static QFont subheadlineFont() { return font(11); }
    static QFont captionFont() { return font(10); }
    // Section captions: 11 px semibold with 0.9 px between letters.
    static QFont eyebrowFont();
    static QFont monoFont();
    // The application's name beside the brand mark.
    static QFont brandFont() { return font(16, QFont::Bold); }

    static constexpr int sidebarWidth() { return 248; }
    static constexpr int hairline() { return 1; }
    static constexpr int pageInset() { return 48; }
    static constexpr int spacingSmall() { return 4; }
    static constexpr int spacing() { return 12; }
    static constexpr int spacingLarge() { return 22; }
    static constexpr int cornerRadius() { return 10; }

Q_SIGNALS:
    void darkChanged();

private:
    QColor colour(Colour c) const { return colour(c, dark()); }

    QPointer<AppearanceSource> m_appearance;
};

} // namespace kolvi
