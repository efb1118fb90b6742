#pragma once

#include "core/StoredKeys.h"
#include "platform/UserDefaults.h"

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// A display colour: red, green, blue and alpha, each 0..1 (device RGB). Views convert it with
// QColor::fromRgbF(c.red, c.green, c.blue, c.alpha).
struct RgbaColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
    bool operator==(const RgbaColor&) const = default;
};

// Stored form of a trace or border colour: an array of three single-precision numbers, red, green
// and blue; alpha is always 1.
struct ColorTriple {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    bool operator==(const ColorTriple&) const = default;

    QVariantList toVariant() const;
    // The triple when the value is an array of exactly three numbers; nothing otherwise.
    static std::optional<ColorTriple> fromVariant(const QVariant& value);
    RgbaColor toColor() const { return {red, green, blue, 1.0}; }
};

// Entries of a ColorDictionary (double-precision numbers, device RGB).
namespace ColorDictionaryKey {
inline const QString red = QStringLiteral("red");
inline const QString green = QStringLiteral("green");
inline const QString blue = QStringLiteral("blue");
inline const QString alpha = QStringLiteral("alpha");
}  // namespace ColorDictionaryKey

// Every display colour of the console: trace colours and line width of the level-history views
// (cached, re-read by updateColors()), strip border, group slots, link groups, chat names, and
// the conversions between colours and their stored forms.
//
// A stored trace or border colour that is not an array of three numbers is refused: the built-in
// colour is used and the refusal goes to the in-memory log.
//
// Thread contract: main thread; the cached colours are read and replaced under a lock.
class ColorHelper {
public:
    // Built-in trace colours.
    static constexpr ColorTriple kDefaultAudio{0.5f, 1.0f, 0.5f};
    static constexpr ColorTriple kDefaultRF{1.0f, 0.5f, 0.0f};
    static constexpr ColorTriple kDefaultRFA{0.5f, 0.5f, 1.0f};
    static constexpr ColorTriple kDefaultRFB{1.0f, 0.5f, 0.5f};
    static constexpr ColorTriple kDefaultQL{1.0f, 0.0f, 1.0f};
    static constexpr ColorTriple kDefaultBorder{0.5f, 0.5f, 0.5f};
    static constexpr float kDefaultLineThickness = 1.0f;

    // Reads the trace colours at once (updateColors()).
    explicit ColorHelper(UserDefaults& defaults);
    ColorHelper(const ColorHelper&) = delete;
    ColorHelper& operator=(const ColorHelper&) = delete;

    // The palette of the process, over UserDefaults::standard().
    static ColorHelper& sharedInstance();

    // Re-reads the five trace colours and the line width from the user defaults.
    void updateColors();

    // Cached trace colours and line width, as last read by updateColors().
    ColorTriple colorForAudio() const;
    ColorTriple colorForRF() const;
    ColorTriple colorForRFA() const;
    ColorTriple colorForRFB() const;
    ColorTriple colorForQL() const;
    float lineThickness() const;
    ColorTriple audioColor() const { return colorForAudio(); }
    ColorTriple rfColor() const { return colorForRF(); }
    ColorTriple rfAColor() const { return colorForRFA(); }
    ColorTriple rfBColor() const { return colorForRFB(); }
    ColorTriple qlColor() const { return colorForQL(); }

    // Read from the user defaults at every call; (0.5, 0.5, 0.5) when missing or refused.
    ColorTriple colorForChannelStripBorder() const;

    static RgbaColor colorForArray(const ColorTriple& triple) { return triple.toColor(); }
    // "#RRGGBB": the hexadecimal digits after the first character; black when there are none.
    static RgbaColor colorFromHexString(const QString& text);
    // Group slot 0 (no group) .. 8: entry n of "groupColors" when it exists, else built in.
    RgbaColor colorForGroup(int slot) const;
    // Chat slot 0 is white, slots 1..8 the built-in group colours 1..8.
    static RgbaColor colorForChatGroup(int slot);
    // The colour of a chat name (nothing for no name: chat slot 0). A name seen for the first
    // time in this run gets slot (number of names known) & 7. At most kMaxChatNames names are kept
    // (the table travels to every station in "ChatColors"): past that, a new name gets the slot of
    // the count at the cap and is not stored, so renaming stations cannot grow the table.
    static constexpr int kMaxChatNames = 256;
    RgbaColor colorForChatName(const std::optional<QString>& name);
    // Link group 0 ("None") is the text background (white); 1..8 brown .. grey; above 8 the
    // eight colours repeat, darkened by 0.7 when bit 8 is set.
    static RgbaColor colorForLinkGroup(int group);

    // Stores the colour's red, green and blue as a ColorTriple under the key (in memory; the
    // caller synchronises the user defaults).
    void saveColorForKey(const QString& key, const RgbaColor& color);
    static QVariantMap dicForColor(const RgbaColor& color);
    // A missing or non-number entry counts as 0.
    static RgbaColor colorFromDic(const QVariantMap& dictionary);

    // The colour entries present in the user defaults, each under its own key.
    QVariantMap getColorSettings() const;
    // Writes every entry into the user defaults unchanged; the cache changes at updateColors().
    void setColorSettings(const QVariantMap& settings);
    // "colorForRFA", "colorForRFB", "colorForQL", "colorForAudio" -> the cached ColorTriple arrays.
    QVariantMap zoomColors() const;

    // Chat name -> colour slot of every name seen in this run.
    QVariantMap chatColors() const;
    void setChatColors(const QVariantMap& colors);

private:
    ColorTriple readTriple(const QString& key, const ColorTriple& fallback) const;

    UserDefaults& defaults_;
    mutable QMutex mutex_;
    // The refused border value last reported, so that drawing does not fill the log.
    mutable QVariant lastRefusedBorder_;
    float lineThickness_ = kDefaultLineThickness;
    QVariantMap chatColors_;
    ColorTriple audioColor_ = kDefaultAudio;
    ColorTriple rfColor_ = kDefaultRF;
    ColorTriple rfAColor_ = kDefaultRFA;
    ColorTriple rfBColor_ = kDefaultRFB;
    ColorTriple qlColor_ = kDefaultQL;
};
