/*
 * Turns a palette entry and the current appearance into a colour, and builds the fonts, for the
 * QML views. useAppearance() parks the source as a property on the engine, and create() reads it
 * once when the singleton is made, so a later call does not reach that theme. From then on the
 * source's darkChanged is passed on as the theme's own, which makes bindings read their colours
 * again.
 */
#include "Theme.h"

#include "AppearanceSource.h"

#include <QQmlEngine>

#include <array>

namespace kolvi {

namespace {

using C = Theme::Colour;

// Declaration order of the palette; the index of each entry is its Colour.
constexpr std::array<Theme::Swatch, 15> palette{{
    {C::Page, "page", 0xFFFFFF, 0x16110D},
    {C::Band, "band", 0xFAFAFA, 0x1D1712},
    {C::Line, "line", 0xECE8E5, 0x2F2721},
    {C::Ink, "ink", 0x24170F, 0xF2EAE2},
    {C::OnInk, "onInk", 0xFFFFFF, 0x16110D},
    {C::Body, "body", 0x3A2C24, 0xDDD1C6},
    {C::Muted, "muted", 0x6E6058, 0xA89A8F},
    {C::Faint, "faint", 0x9C8F87, 0x7C6F66},
    {C::Mark, "mark", 0xE9C792, 0xC9A46A},
    {C::MarkSoft, "markSoft", 0xFBF1E1, 0x33281D},
    {C::Amber, "amber", 0xE8A33D, 0xE8A33D},
    {C::Rec, "rec", 0xB8432E, 0xE0644B},
    {C::Ok, "ok", 0x3E7A4F, 0x6CB07F},
    {C::NavSelected, "navSelected", 0xEDEAE7, 0x2A221C},
    {C::CheckboxBorder, "checkboxBorder", 0xC9BDB5, 0x5A4D44},
}};

// Where an engine keeps the appearance its theme follows until the theme is
// made (the engine makes its singletons on first use).
constexpr const char *appearanceProperty = "kolviAppearance";

} // namespace

std::span<const Theme::Swatch> Theme::swatches()
{
    return palette;
}

QColor Theme::colour(Colour colour, bool dark)
{
    // There is no bounds check, so a Colour added to the enum needs its row at the same position:
    // Line has the value 2 and reads the third row.
    const Swatch &swatch = palette[static_cast<std::size_t>(colour)];
    // fromRgb() takes the value as opaque, so the rows need no alpha byte.
    return QColor::fromRgb(dark ? swatch.dark : swatch.light);
}

Theme::Theme(AppearanceSource *appearance, QObject *parent)
    : QObject(parent)
{
    setAppearance(appearance);
}

Theme *Theme::create(QQmlEngine *engine, QJSEngine *)
{
    // An engine without the property yields a null source and so a light theme. The QML engine
    // takes ownership of the returned object.
    return new Theme(engine ? engine->property(appearanceProperty).value<AppearanceSource *>() : nullptr);
}

void Theme::useAppearance(QQmlEngine &engine, AppearanceSource *source)
{
    engine.setProperty(appearanceProperty, QVariant::fromValue(source));
}

bool Theme::dark() const
{
    return m_appearance && m_appearance->dark();
}

void Theme::setAppearance(AppearanceSource *source)
{
    if (m_appearance == source)
        return;
    // Read before the swap, so that going from one dark source to another emits nothing.
    const bool wasDark = dark();
    // Drops both connections, else the old source's destruction would clear the new m_appearance.
    if (m_appearance)
        disconnect(m_appearance, nullptr, this, nullptr);
    m_appearance = source;
    if (source) {
        connect(source, &AppearanceSource::darkChanged, this, &Theme::darkChanged);
        // A source that goes away leaves the light appearance.
        connect(source, &QObject::destroyed, this, [this] {
            // Cleared before the signal, so that views reading dark() in response get light.
            m_appearance = nullptr;
            Q_EMIT darkChanged();
        });
    }
    if (dark() != wasDark)
        Q_EMIT darkChanged();
}

QString Theme::fontFamily()
{
    return QStringLiteral("DejaVu Sans");
}

QString Theme::monoFamily()
{
    return QStringLiteral("DejaVu Sans Mono");
}

QFont Theme::font(int pixelSize, QFont::Weight weight)
{
    QFont f(fontFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont Theme::eyebrowFont()
{
    QFont f = font(11, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    return f;
}

QFont Theme::monoFont()
{
    QFont f(monoFamily());
    f.setPixelSize(12);
    f.setStyleHint(QFont::Monospace);
    return f;
}

} // namespace kolvi
