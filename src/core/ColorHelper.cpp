/*
 * Converts between stored colour settings and display colours. updateColors() reads five trace
 * colours and the line width from the user defaults into a cache that the getters copy under
 * mutex_, while the border and group colours are read from the defaults on every call. The stored
 * forms are "#RRGGBB" strings, red/green/blue/alpha dictionaries and three-number arrays. A
 * malformed stored trace or border colour falls back to the built-in colour and is logged.
 * Chat-name slots live in an in-memory table that chatColors() and setChatColors() exchange.
 */
#include "ColorHelper.h"

#include "FileLogger.h"
#include "platform/PropertyList.h"

#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr std::array<const char*, 9> kGroupHex = {"#767676", "#EEE54E", "#60A9F0", "#F68F1D", "#2DFF72",
                                                  "#F500AF", "#2BECF8", "#F5005E", "#F7F6F6"};

// Link groups 0..8; group 0 is the text background of the light appearance.
constexpr std::array<RgbaColor, 9> kLinkGroupColors = {{
    {1.0, 1.0, 1.0, 1.0},
    {0.6, 0.4, 0.2, 1.0},
    {1.0, 0.0, 0.0, 1.0},
    {1.0, 0.5, 0.0, 1.0},
    {0.6, 0.6, 0.0, 1.0},
    {0.0, 1.0, 0.0, 1.0},
    {0.0, 0.0, 1.0, 1.0},
    {0.5, 0.0, 0.5, 1.0},
    {0.7, 0.7, 0.7, 1.0},
}};

// Describes the refused value by its shape only: an array by its entry count, anything else by its
// type name.
void reportRefused(const QString& key, const QVariant& value) {
    QString shown;
    if (value.typeId() == QMetaType::QVariantList) {
        shown = QStringLiteral("an array of %1 entries").arg(value.toList().size());
    } else {
        shown = QStringLiteral("a value of type %1").arg(QString::fromLatin1(value.typeName()));
    }
    FileLogger::writeToLogString(
        QStringLiteral("Colour setting %1 is %2, not three numbers; the built-in colour is used").arg(key, shown));
}

}  // namespace

QVariantList ColorTriple::toVariant() const { return {QVariant(red), QVariant(green), QVariant(blue)}; }

// One entry that cannot be read as a number refuses the whole triple, and the doubles are narrowed
// to float.
std::optional<ColorTriple> ColorTriple::fromVariant(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    const QVariantList list = value.toList();
    if (list.size() != 3) return std::nullopt;
    const auto r = PropertyList::toReal(list[0]);
    const auto g = PropertyList::toReal(list[1]);
    const auto b = PropertyList::toReal(list[2]);
    if (!r || !g || !b) return std::nullopt;
    return ColorTriple{static_cast<float>(*r), static_cast<float>(*g), static_cast<float>(*b)};
}

ColorHelper::ColorHelper(UserDefaults& defaults) : defaults_(defaults) { updateColors(); }

ColorHelper& ColorHelper::sharedInstance() {
    static ColorHelper helper(UserDefaults::standard());
    return helper;
}

// A missing key falls back silently; only a value that is present but malformed is logged.
ColorTriple ColorHelper::readTriple(const QString& key, const ColorTriple& fallback) const {
    if (!defaults_.contains(key)) return fallback;
    const QVariant stored = defaults_.value(key);
    if (const auto triple = ColorTriple::fromVariant(stored)) return *triple;
    reportRefused(key, stored);
    return fallback;
}

// The defaults are read before locking, so the lock is held only while the six cached values are
// replaced together.
void ColorHelper::updateColors() {
    const ColorTriple audio = readTriple(DefaultsKey::colorForAudio, kDefaultAudio);
    const ColorTriple rf = readTriple(DefaultsKey::colorForRF, kDefaultRF);
    const ColorTriple rfA = readTriple(DefaultsKey::colorForRFA, kDefaultRFA);
    const ColorTriple rfB = readTriple(DefaultsKey::colorForRFB, kDefaultRFB);
    const ColorTriple ql = readTriple(DefaultsKey::colorForQL, kDefaultQL);
    const float thickness =
        static_cast<float>(defaults_.doubleForKey(DefaultsKey::lineThickness).value_or(kDefaultLineThickness));
    QMutexLocker lock(&mutex_);
    audioColor_ = audio;
    rfColor_ = rf;
    rfAColor_ = rfA;
    rfBColor_ = rfB;
    qlColor_ = ql;
    lineThickness_ = thickness;
}

ColorTriple ColorHelper::colorForAudio() const {
    QMutexLocker lock(&mutex_);
    return audioColor_;
}
ColorTriple ColorHelper::colorForRF() const {
    QMutexLocker lock(&mutex_);
    return rfColor_;
}
ColorTriple ColorHelper::colorForRFA() const {
    QMutexLocker lock(&mutex_);
    return rfAColor_;
}
ColorTriple ColorHelper::colorForRFB() const {
    QMutexLocker lock(&mutex_);
    return rfBColor_;
}
ColorTriple ColorHelper::colorForQL() const {
    QMutexLocker lock(&mutex_);
    return qlColor_;
}
float ColorHelper::lineThickness() const {
    QMutexLocker lock(&mutex_);
    return lineThickness_;
}

ColorTriple ColorHelper::colorForChannelStripBorder() const {
    const QString& key = DefaultsKey::colorForChannelStripBorder;
    if (!defaults_.contains(key)) return kDefaultBorder;
    const QVariant stored = defaults_.value(key);
    if (const auto triple = ColorTriple::fromVariant(stored)) return *triple;
    // Only a refused value that differs from the last one logged is reported, so redrawing with
    // one malformed setting writes a single log line. The lock is released first so that it is not
    // held while the logger runs.
    QMutexLocker lock(&mutex_);
    if (stored != lastRefusedBorder_) {
        lastRefusedBorder_ = stored;
        lock.unlock();
        reportRefused(key, stored);
    }
    return kDefaultBorder;
}

// Reading starts at index 1, which skips the first character. For example, "#FF8000" gives
// 0xFF8000: red 255/255 = 1.0, green 128/255 ≈ 0.502 and blue 0. Bits above the low 24 are
// ignored.
RgbaColor ColorHelper::colorFromHexString(const QString& text) {
    // As a hexadecimal scanner reads it: leading blanks, an optional 0x, then the digits; a value
    // too large for 32 bits saturates.
    qsizetype i = 1;
    while (i < text.size() && text[i].isSpace()) ++i;
    if (i + 1 < text.size() && text[i] == QLatin1Char('0') &&
        (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X')))
        i += 2;
    quint32 value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        quint32 digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        // The test runs before the shift; once it is set, the result saturates to 0xFFFFFFFF,
        // which reads as white.
        if (value > (std::numeric_limits<quint32>::max() >> 4)) overflow = true;
        value = (value << 4) | digit;
    }
    if (overflow) value = std::numeric_limits<quint32>::max();
    return {((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0, 1.0};
}

// A slot out of range reads as 0. A user "groupColors" entry replaces a slot only when it exists
// at that index and is a dictionary; otherwise that slot uses its built-in hex colour.
RgbaColor ColorHelper::colorForGroup(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(kGroupHex.size())) slot = 0;
    if (const auto groups = defaults_.arrayForKey(DefaultsKey::groupColors)) {
        if (slot < groups->size() && groups->at(slot).typeId() == QMetaType::QVariantMap)
            return colorFromDic(groups->at(slot).toMap());
    }
    return colorFromHexString(QString::fromLatin1(kGroupHex[static_cast<size_t>(slot)]));
}

RgbaColor ColorHelper::colorForChatGroup(int slot) {
    if (slot <= 0 || slot >= static_cast<int>(kGroupHex.size())) return {1.0, 1.0, 1.0, 1.0};
    return colorFromHexString(QString::fromLatin1(kGroupHex[static_cast<size_t>(slot)]));
}

RgbaColor ColorHelper::colorForChatName(const std::optional<QString>& name) {
    if (!name) return colorForChatGroup(0);
    qint64 slot;
    {
        QMutexLocker lock(&mutex_);
        const auto it = chatColors_.constFind(*name);
        if (it != chatColors_.cend()) {
            slot = PropertyList::integerOr(it.value(), 0);
        } else {
            // A new name takes the table size masked to 0..7, so the first name gets 0 (white) and
            // the ninth gets 8 & 7 = 0 again. Once the table reaches the cap, every new name gets
            // 256 & 7 = 0.
            slot = std::min<qsizetype>(chatColors_.size(), kMaxChatNames) & 7;
            if (chatColors_.size() < kMaxChatNames) chatColors_.insert(*name, static_cast<int>(slot));
        }
    }
    // Slots installed through setChatColors are not checked when stored, so any value outside 0..8
    // reads as 0 here.
    if (slot > 8 || slot < 0) slot = 0;
    return colorForChatGroup(static_cast<int>(slot));
}

// Above 8, (group & 7) + 1 picks one of entries 1..8, which is darkened when bit 8 is set. For
// example, 9 gives entry 2 scaled to (0.7, 0, 0), while 16 gives entry 1 unchanged because 16 & 8
// is 0.
RgbaColor ColorHelper::colorForLinkGroup(int group) {
    if (group < 0) group = 0;
    if (group <= 8) return kLinkGroupColors[static_cast<size_t>(group)];
    RgbaColor c = kLinkGroupColors[static_cast<size_t>((group & 7) + 1)];
    if (group & 8) c = {c.red * 0.7, c.green * 0.7, c.blue * 0.7, 1.0};
    return c;
}

// Alpha is dropped, so the colour reads back through ColorTriple with alpha 1.
void ColorHelper::saveColorForKey(const QString& key, const RgbaColor& color) {
    const ColorTriple triple{static_cast<float>(color.red), static_cast<float>(color.green),
                             static_cast<float>(color.blue)};
    defaults_.setValue(key, triple.toVariant());
}

QVariantMap ColorHelper::dicForColor(const RgbaColor& color) {
    return {{ColorDictionaryKey::red, color.red},
            {ColorDictionaryKey::green, color.green},
            {ColorDictionaryKey::blue, color.blue},
            {ColorDictionaryKey::alpha, color.alpha}};
}

// A missing alpha gives 0, which is a fully transparent colour.
RgbaColor ColorHelper::colorFromDic(const QVariantMap& d) {
    return {PropertyList::realOr(d.value(ColorDictionaryKey::red), 0.0),
            PropertyList::realOr(d.value(ColorDictionaryKey::green), 0.0),
            PropertyList::realOr(d.value(ColorDictionaryKey::blue), 0.0),
            PropertyList::realOr(d.value(ColorDictionaryKey::alpha), 0.0)};
}

QVariantMap ColorHelper::getColorSettings() const {
    QVariantMap out;
    for (const QString& key : {DefaultsKey::groupColors, DefaultsKey::colorForAudio, DefaultsKey::colorForRF,
                               DefaultsKey::colorForRFA, DefaultsKey::colorForRFB, DefaultsKey::colorForQL,
                               DefaultsKey::colorForChannelStripBorder, DefaultsKey::lineThickness}) {
        if (defaults_.contains(key)) out.insert(key, defaults_.value(key));
    }
    return out;
}

void ColorHelper::setColorSettings(const QVariantMap& settings) {
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) defaults_.setValue(it.key(), it.value());
}

// This is built from the cache, so stored changes appear only after updateColors(); the plain RF
// colour is not included.
QVariantMap ColorHelper::zoomColors() const {
    QMutexLocker lock(&mutex_);
    return {{DefaultsKey::colorForRFA, rfAColor_.toVariant()},
            {DefaultsKey::colorForRFB, rfBColor_.toVariant()},
            {DefaultsKey::colorForQL, qlColor_.toVariant()},
            {DefaultsKey::colorForAudio, audioColor_.toVariant()}};
}

QVariantMap ColorHelper::chatColors() const {
    QMutexLocker lock(&mutex_);
    return chatColors_;
}

void ColorHelper::setChatColors(const QVariantMap& colors) {
    QMutexLocker lock(&mutex_);
    chatColors_ = colors;
}
