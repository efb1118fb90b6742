/*
 * Exercises the player side of a show: Player values and their stored dictionaries, lenient
 * loading in PlayerManager, matching strip names and remote versions, persistence through
 * PlayersFile and UserDefaults, and picture reduction. Players are built directly or with
 * makePlayer. They are turned into arrays with propertyArray and read back with updateFromArray,
 * so most tests check that a round trip or a damaged input lands on known defaults. Picture tests
 * encode real images with Qt and decode the results through PlayerPicture to check their sizes.
 * Tests that touch disk write under kelmora::test::testHome().
 */
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "scenes/PlayerManager.h"
#include "scenes/PlayerPicture.h"
#include "scenes/PlayersFile.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds a shared player with the given name, role and version; all other properties keep Player's
// defaults, so display-name and version checks depend only on these three.
std::shared_ptr<Player> makePlayer(const QString& name, const QString& role, qint32 version = 1) {
    auto p = std::make_shared<Player>();
    p->setName(name);
    p->setRoleName(role);
    p->setVersion(version);
    return p;
}

TEST(Player, DisplayNameAddsTheRoleWhenThereIsOne) {
    // Each row gives a name, a role and the expected display name: " as role" is added only for a
    // non-empty role, so an empty and a null role both give the bare name, while an empty name
    // still gets the suffix.
    const struct {
        QString name, role, expected;
    } cases[] = {
        {"Anna", "Juliet", "Anna as Juliet"},
        {"Anna", "", "Anna"},
        {"Anna", QString(), "Anna"},
        {QString(), "Juliet", " as Juliet"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(makePlayer(c.name, c.role)->displayName(), c.expected) << c.expected.toStdString();
}

TEST(Player, PropertyDicFillsMissingValuesIntoThePlayer) {
    Player p;
    p.setName("Anna");
    // The player has only a name here; the checks below show propertyDic writes the defaults back
    // into the player itself, not only into the returned map.
    const QVariantMap d = p.propertyDic();
    // Seven keys: Name, RoleName, Comments, Image, Version, Compressed and Scaled, all present
    // though only the name was set, with Version defaulting to 1.
    EXPECT_EQ(d.size(), 7);
    EXPECT_EQ(d.value("Name"), "Anna");
    // The role must come out as a string value, not as an invalid variant, even though it was
    // never set.
    EXPECT_EQ(d.value("RoleName").typeId(), QMetaType::QString);
    EXPECT_EQ(d.value("RoleName"), "");
    EXPECT_EQ(d.value("Comments"), "");
    EXPECT_EQ(d.value("Version"), 1);
    EXPECT_EQ(d.value("Compressed"), false);
    EXPECT_EQ(d.value("Scaled"), false);
    // The placeholder picture: decodable, as TIFF.
    const QByteArray image = d.value("Image").toByteArray();
    // QImageReader detects the format from the bytes themselves, so this checks how the
    // placeholder is encoded.
    QBuffer buffer;
    buffer.setData(image);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), "tiff");
    EXPECT_TRUE(PlayerPicture::decode(image));
    // Every player without a picture carries it into the stored settings: a few kilobytes.
    EXPECT_LT(image.size(), 8 * 1024);
    // Kept in the player.
    EXPECT_EQ(p.image(), image);
    // After propertyDic, role and comments are empty strings rather than null ones, matching what
    // the dictionary holds.
    EXPECT_FALSE(p.roleName().isNull());
    EXPECT_FALSE(p.comments().isNull());
}

// Entries as files written elsewhere hold them: numbers of any kind, wrong types, missing keys.
TEST(PlayerManager, ReadsEntriesLeniently) {
    // Three entries: a well-formed player with its numbers in different plist types, a dictionary
    // whose values all have the wrong type, and a bare string; the bare string still yields a
    // player, giving a count of 3.
    constexpr char kPlayers[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<array>
  <dict>
    <key>Name</key><string>Anna</string>
    <key>RoleName</key><string>Juliet</string>
    <key>Comments</key><string>left ear</string>
    <key>Image</key><data>AQID</data>
    <key>Version</key><real>7.0</real>
    <key>Compressed</key><integer>1</integer>
    <key>Scaled</key><true/>
  </dict>
  <dict>
    <key>Name</key><integer>12</integer>
    <key>RoleName</key><data>AQID</data>
    <key>Image</key><string>not data</string>
    <key>Version</key><string>9</string>
    <key>Compressed</key><string>YES</string>
  </dict>
  <string>not a player</string>
</array>
</plist>
)";
    const auto parsed = PropertyList::fromData(QByteArray(kPlayers));
    ASSERT_TRUE(parsed);
    PlayerManager m;
    // updateFromArray returns how many players it appended, building a player with defaults for
    // each element it cannot read.
    EXPECT_EQ(m.updateFromArray(*parsed), 3);
    ASSERT_EQ(m.players().size(), 3u);

    const Player& anna = *m.players()[0];
    EXPECT_EQ(anna.displayName(), "Anna as Juliet");
    EXPECT_EQ(anna.comments(), "left ear");
    EXPECT_EQ(anna.image(), QByteArray("\x01\x02\x03"));
    // A real 7.0 reads as version 7 and an integer 1 as true: numeric kinds are converted, not
    // rejected.
    EXPECT_EQ(anna.version(), 7);
    EXPECT_TRUE(anna.compressed());
    EXPECT_TRUE(anna.scaled());

    // Entries 1 and 2 read as blank players: an integer name and a data role are not taken as
    // strings, a string image gives no bytes, the string "9" is not a version and "YES" is not
    // true.
    for (size_t i : {1u, 2u}) {
        const Player& odd = *m.players()[i];
        EXPECT_TRUE(odd.name().isNull());
        EXPECT_TRUE(odd.roleName().isNull());
        EXPECT_TRUE(odd.image().isEmpty());
        EXPECT_EQ(odd.version(), 1);
        EXPECT_FALSE(odd.compressed());
        EXPECT_FALSE(odd.scaled());
    }

    // A dictionary or an invalid variant is not an array: nothing is appended and 0 is returned,
    // which the count of 6 below confirms.
    EXPECT_EQ(m.updateFromArray(QVariantMap{}), 0);
    EXPECT_EQ(m.updateFromArray(QVariant()), 0);
    EXPECT_EQ(m.updateFromArray(*parsed), 3) << "loading twice gives every player twice";
    EXPECT_EQ(m.players().size(), 6u);
}

TEST(PlayerManager, PlayerOfAStripIsTheFirstWithItsDisplayName) {
    PlayerManager m;
    // Players 0 and 2 share the display name "Anna as Juliet", so the lookup must take the first
    // match.
    m.players() = {makePlayer("Anna", "Juliet"), makePlayer("Ben", ""), makePlayer("Anna", "Juliet")};
    EXPECT_EQ(m.indexOfPlayerInChannelStripIndex(0), -1) << "no strip list known";

    const QStringList stripPlayers = {"Anna as Juliet", "No player", "Ben", "Ben as Benvolio"};
    // Maps a strip position to the player name shown on that strip and answers nullopt outside the
    // list.
    m.setStripPlayerNameSource([&](int position) -> std::optional<QString> {
        if (position < 0 || position >= stripPlayers.size()) return std::nullopt;
        return stripPlayers.at(position);
    });
    // Pairs of strip position and expected player index: position 0 finds player 0, not the
    // duplicate at 2; "No player" and "Ben as Benvolio" match no display name exactly; 4 and -1
    // lie outside the strip list.
    const std::pair<int, int> cases[] = {{0, 0}, {1, -1}, {2, 1}, {3, -1}, {4, -1}, {-1, -1}};
    for (const auto& [position, index] : cases)
        EXPECT_EQ(m.indexOfPlayerInChannelStripIndex(position), index) << position;
}

TEST(PlayerManager, VersionCheckAgainstWhatTheClientHolds) {
    // The last element is not a map at all; listFromVariant must still accept the list and skip
    // it.
    const QVariant reported = QVariantList{
        QVariantMap{{"DisplayName", "Anna as Juliet"}, {"Version", 3}},
        QVariantMap{{"DisplayName", "Anna as Juliet"}, {"Version", 99}},  // only the first decides
        QVariantMap{{"DisplayName", 5}, {"Version", 99}},  // names no player
        QVariantMap{{"DisplayName", "Carl"}},  // version missing: 0
        QVariantMap{{"DisplayName", "Dora"}, {"Version", 2.0}},
        QVariant(QStringLiteral("not an entry")),
    };
    const auto entries = ExistingPlayerEntry::listFromVariant(reported);
    ASSERT_TRUE(entries);
    // A player is needed when the report holds no entry with its display name or an older version:
    // Anna v4 beats the reported 3, v2 and v3 do not; Carl's missing version counts as 0; Dora's
    // 2.0 equals 2; the integer name 5 does not match player "5".
    const struct {
        QString name, role;
        qint32 version;
        bool needed;
    } cases[] = {
        {"Anna", "Juliet", 2, false}, {"Anna", "Juliet", 3, false}, {"Anna", "Juliet", 4, true}, {"Ben", "", 1, true},
        {"Carl", "", 1, true},        {"Dora", "", 2, false},       {"5", "", 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlayerManager::playerNeededForRemote(*makePlayer(c.name, c.role, c.version), *entries), c.needed)
            << c.name.toStdString() << " v" << c.version;
    }
    // With an empty report every player is needed.
    EXPECT_TRUE(PlayerManager::playerNeededForRemote(*makePlayer("Anna", "Juliet"), QList<ExistingPlayerEntry>{}));

    // The instance overload looks up the report stored per client address by updateRemotePlayers;
    // an empty address, or one with no report, means the player is needed.
    PlayerManager m;
    const auto anna = makePlayer("Anna", "Juliet", 3);
    EXPECT_TRUE(m.playerNeededForRemote(*anna, QString())) << "no address";
    EXPECT_TRUE(m.playerNeededForRemote(*anna, "127.0.0.5")) << "nothing reported yet";
    m.updateRemotePlayers("127.0.0.5", reported);
    EXPECT_FALSE(m.playerNeededForRemote(*anna, "127.0.0.5"));
    EXPECT_TRUE(m.playerNeededForRemote(*anna, "127.0.0.6"));
    m.updateRemotePlayers("127.0.0.5", QVariantMap{});  // not a list: ignored
    m.updateRemotePlayers(QString(), reported);  // no address: ignored
    EXPECT_FALSE(m.playerNeededForRemote(*anna, "127.0.0.5"));
    // Only one address is stored: the two ignored calls added nothing.
    EXPECT_EQ(m.remoteExistingPlayers().size(), 1);
    m.updateRemotePlayers("127.0.0.5", QVariantList{});  // replaced
    EXPECT_TRUE(m.playerNeededForRemote(*anna, "127.0.0.5"));
}

// Encodes a width-by-height RGB picture in the given Qt format; the pixels form a gradient with a
// xor pattern, so the encoders get varied content that depends only on the size.
QByteArray encodedPicture(int width, int height, const char* format = "png") {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x ^ y) & 0xff));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST(PlayersFile, RoundTripReplacesTheFileInOneStep) {
    PlayerManager m;
    m.players() = {makePlayer("Anna", "Juliet", 4), makePlayer("Ben", "")};
    m.players()[0]->setComments("radio 3\nspare pack");
    m.players()[0]->setImage(encodedPicture(40, 30));
    m.players()[0]->setCompressed(true);
    // The stored form of the cast, including the multi-line comment and the PNG bytes; everything
    // read back later must compare equal to it.
    const QVariantList stored = m.propertyArray();

    const QString dir = kelmora::test::testHome() + "/shows";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/cast.pla";
    kelmora::test::writeFile(path, "old cast");
    // A second name for the old file: a write in place would change what it shows.
    const QString oldName = dir + "/old-cast";
    // ::link returns 0 on success; without the second name, the check on the old contents below
    // would prove nothing.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(oldName).constData()), 0);

    QString error;
    ASSERT_TRUE(PlayersFile::write(path, stored, &error)) << error.toStdString();
    EXPECT_EQ(kelmora::test::readFile(oldName), "old cast");
    EXPECT_TRUE(kelmora::test::readFile(path).startsWith("<?xml"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";

    const auto read = PlayersFile::read(path, &error);
    ASSERT_TRUE(read) << error.toStdString();
    PlayerManager loaded;
    loaded.updateFromArray(*read);
    // Reading the file into a fresh manager must give back the same array, so nothing in the
    // written form is lost.
    EXPECT_EQ(loaded.propertyArray(), stored);

    // Any property-list encoding reads.
    kelmora::test::writeFile(path, PropertyList::toBinary(stored));
    ASSERT_TRUE(PlayersFile::read(path));
    EXPECT_EQ(*PlayersFile::read(path), stored);

    // Each bad file must make read fail and fill the error: plain text is no property list, and a
    // valid plist whose root is a dictionary is refused because a cast is an array.
    const std::pair<const char*, QByteArray> bad[] = {
        {"not a property list", "Anna, Ben"},
        {"root is not an array", PropertyList::toXml(QVariantMap{{"Name", "Anna"}})},
    };
    for (const auto& [what, bytes] : bad) {
        kelmora::test::writeFile(path, bytes);
        error.clear();
        EXPECT_FALSE(PlayersFile::read(path, &error)) << what;
        EXPECT_FALSE(error.isEmpty()) << what;
    }
    // A missing file fails too; no error pointer is passed here, so that argument is optional.
    EXPECT_FALSE(PlayersFile::read(kelmora::test::testHome() + "/missing.pla"));
}

TEST(PlayerManager, CastIsKeptInTheUserDefaults) {
    const QString path = kelmora::test::testHome() + "/defaults-test.plist";
    {
        // The first scope saves and destroys its UserDefaults; the second opens the same path
        // anew, so the players must come from the file, not from memory.
        UserDefaults defaults(path);
        PlayerManager m(&defaults);
        // A new defaults file holds no cast, so the manager starts empty.
        EXPECT_TRUE(m.players().empty());
        m.players() = {makePlayer("Anna", "Juliet", 2), makePlayer("Ben", "")};
        ASSERT_TRUE(m.saveToUserDefaults());
    }
    UserDefaults reread(path);
    PlayerManager m(&reread);
    ASSERT_EQ(m.players().size(), 2u);
    EXPECT_EQ(m.players()[0]->displayName(), "Anna as Juliet");
    EXPECT_EQ(m.players()[0]->version(), 2);
    EXPECT_EQ(m.players()[1]->displayName(), "Ben");
    // A manager built without a defaults store has nowhere to save and reports failure.
    EXPECT_FALSE(PlayerManager().saveToUserDefaults());
}

// One reduction case: the input bytes, whether compressImageIfNeeded should change them, the
// decoded size afterwards and whether the player then counts as scaled.
struct ReductionCase {
    const char* what;
    QByteArray picture;
    bool changed;
    QSize size;  // of the stored picture afterwards
    bool scaled;
};

// Lets googletest show a case by its description instead of dumping its bytes.
void PrintTo(const ReductionCase& c, std::ostream* os) { *os << c.what; }

// A PNG header that claims a picture far larger than the reader may allocate.
QByteArray oversizedPngHeader() {
    // Starts from a valid 16x16 PNG so every other chunk stays intact and only the header's size
    // changes.
    QByteArray png = encodedPicture(16, 16);
    // IHDR follows the 8-byte signature and its own length and type: width at 16, height at 20.
    const quint32 side = 40000;
    for (int offset : {16, 20}) {
        // Writes the value big-endian, most significant byte first, as PNG stores its integers.
        png[offset] = char(side >> 24);
        png[offset + 1] = char(side >> 16);
        png[offset + 2] = char(side >> 8);
        png[offset + 3] = char(side);
    }
    // The chunk's CRC covers its type and data (bytes 12 to 28).
    quint32 crc = 0xffffffffu;
    // Bitwise reflected CRC-32 over the 17 bytes 12 to 28; 0u - (crc & 1u) is all ones when the
    // low bit is set, so the polynomial is xored in without a branch.
    for (int i = 12; i < 29; ++i) {
        crc ^= static_cast<quint8>(png[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    // The CRC follows the chunk at bytes 29 to 32, big-endian; a wrong CRC would let the reader
    // refuse the file for that reason instead of for its size.
    for (int k = 0; k < 4; ++k) png[29 + k] = char(crc >> (24 - 8 * k));
    return png;
}

class PictureReduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(PictureReduction, ReducesOnceAndLeavesOtherPicturesAlone) {
    const ReductionCase& c = GetParam();
    Player p;
    p.setImage(c.picture);
    p.setVersion(5);

    // The return value says whether the picture changed; a change also sets compressed and raises
    // the version by one, from 5 to 6.
    EXPECT_EQ(p.compressImageIfNeeded(), c.changed);
    EXPECT_EQ(p.scaled(), c.scaled);
    EXPECT_EQ(p.compressed(), c.changed);
    EXPECT_EQ(p.version(), c.changed ? 6 : 5);
    if (c.changed) {
        // Every changed picture is stored as JPEG, whether it came as PNG, BMP or JPEG in these
        // cases.
        EXPECT_TRUE(p.image().startsWith("\xff\xd8")) << "JPEG";
        const auto decoded = PlayerPicture::decode(p.image());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size(), c.size);
    } else {
        EXPECT_EQ(p.image(), c.picture);
    }

    // A second pass changes nothing.
    const QByteArray once = p.image();
    // A reduced picture is not reduced again, so repeated calls cannot keep raising the version.
    EXPECT_FALSE(p.compressImageIfNeeded());
    EXPECT_EQ(p.image(), once);
    EXPECT_EQ(p.version(), c.changed ? 6 : 5);
    EXPECT_EQ(p.scaled(), c.scaled);
}

// Worked sizes: 1024x768 is capped at 256 wide and its height scaled alike, 768 × 256 / 1024 =
// 192; 300x1000 gives 1000 × 256 / 300 = 853.3, stored as 853, so only the width is capped;
// pictures at most 256 wide are only re-encoded; 600x1 would scale below one pixel high, so it is
// encoded at its own size.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureReduction,
    ::testing::Values(
        ReductionCase{"1024x768 is scaled to 256x192", encodedPicture(1024, 768), true, {256, 192}, true},
        ReductionCase{"tall 300x1000 keeps its aspect", encodedPicture(300, 1000, "bmp"), true, {256, 853}, true},
        ReductionCase{"200x100 is only re-encoded", encodedPicture(200, 100), true, {200, 100}, false},
        ReductionCase{"256 wide is only re-encoded", encodedPicture(256, 10, "jpeg"), true, {256, 10}, false},
        ReductionCase{"600x1 cannot be scaled: encoded as it is", encodedPicture(600, 1), true, {600, 1}, false},
        ReductionCase{"8x1 is left alone", encodedPicture(8, 1), false, {}, false},
        ReductionCase{"undecodable bytes are refused", QByteArray("GIF89a but not really"), false, {}, false},
        ReductionCase{"no picture", QByteArray(), false, {}, false},
        ReductionCase{"oversized picture is refused", oversizedPngHeader(), false, {}, false}),
    [](const ::testing::TestParamInfo<ReductionCase>& info) { return "case" + std::to_string(info.index); });

TEST(PictureReduction, PlayersMarkedReducedAreNotTouched) {
    Player p;
    const QByteArray big = encodedPicture(1024, 768);
    p.setImage(big);
    p.setCompressed(true);
    p.setScaled(true);
    // Compressed and scaled together mark the picture as already reduced, so even a 1024-wide one
    // stays as is and the version stays 1.
    EXPECT_FALSE(p.compressImageIfNeeded());
    EXPECT_EQ(p.image(), big);
    EXPECT_EQ(p.version(), 1);

    // A compressed picture that was replaced by a wide one is reduced again.
    p.setScaled(false);
    // Compressed alone does not stop a reduction; only the pair of flags does, so clearing scaled
    // lets the picture be reduced again.
    EXPECT_TRUE(p.compressImageIfNeeded());
    EXPECT_TRUE(p.scaled());
    EXPECT_EQ(p.version(), 2);
}

}  // namespace

namespace {

// Builds an opaque PNG of pseudo-random pixels from a shift-and-xor generator with a fixed seed;
// noise barely compresses, so the file is large for its size and identical on each run.
QByteArray noisyPng(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    quint32 x = 88172645u;
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Or-ing in 0xFF000000 sets the alpha byte, making every pixel opaque.
            image.setPixel(i, y, x | 0xFF000000u);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

// A cast from a file: refused before any player is built when it is no list or too long; large
// pictures reduced as "Reduce pictures" reduces them, small ones kept as they came.
TEST(PreparedCast, RefusesLongCastsAndReducesLargePictures) {
    // A refused input: what it is, the array given to prepareCast and a phrase its error must
    // contain.
    struct Refused {
        const char* what;
        QVariant array;
        const char* says;
    };
    // kMaxPlayers + 1 entries, so the error must name the count, 2001.
    const Refused refused[] = {
        {"no list", QVariantMap{{"Name", "Anna"}}, "no list of players"},
        {"one player too many", QVariantList(PlayerManager::kMaxPlayers + 1, QVariantMap{{"Name", "Anna"}}),
         "2001 players"},
    };
    for (const Refused& r : refused) {
        // prepareCast checks the array before building any player, so a refused cast carries an
        // error and no players.
        const PlayerManager::PreparedCast cast = PlayerManager::prepareCast(r.array);
        EXPECT_TRUE(cast.error.contains(QLatin1String(r.says))) << r.what << ": " << cast.error.toStdString();
        EXPECT_TRUE(cast.players.empty()) << r.what;
        PlayerManager manager;
        // takeCast hands back the cast's error unchanged and leaves the manager empty.
        EXPECT_EQ(manager.takeCast(cast, false), cast.error) << r.what;
        EXPECT_TRUE(manager.players().empty()) << r.what;
    }

    const QByteArray large = noisyPng(600, 400);
    // The noisy 600x400 PNG must exceed kReduceAboveBytes, or the reduction below would not be
    // exercised.
    ASSERT_GT(large.size(), PlayerManager::kReduceAboveBytes);
    // A 40x30 JPEG from the same encoder must come through byte for byte.
    const QByteArray small = PlayerPicture::encodeJpeg(QImage(40, 30, QImage::Format_RGB32));
    const PlayerManager::PreparedCast cast = PlayerManager::prepareCast(QVariantList{
        QVariantMap{{"Name", "Anna"}, {"Image", large}},
        QVariantMap{{"Name", "Ben"}, {"Image", small}},
        QVariantMap{{"Name", "Cleo"}},
    });
    ASSERT_TRUE(cast.error.isEmpty()) << cast.error.toStdString();
    ASSERT_EQ(cast.players.size(), 3u);
    // Only Anna's picture is reduced: 600x400 becomes 256 wide and 400 × 256 / 600 = 170.7, stored
    // as 171, high; Ben's small picture and Cleo's missing one are not counted.
    EXPECT_EQ(cast.reducedPictures, 1);
    const auto reduced = PlayerPicture::decode(cast.players[0]->image());
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->size(), QSize(256, 171));
    EXPECT_TRUE(cast.players[0]->compressed() && cast.players[0]->scaled());
    // Reduction raises the version from 1 to 2; the untouched player keeps 1.
    EXPECT_EQ(cast.players[0]->version(), 2);
    EXPECT_EQ(cast.players[1]->image(), small);
    EXPECT_EQ(cast.players[1]->version(), 1);
    qint64 expected = 0;
    for (const auto& p : cast.players) expected += PlayerManager::storedSize(*p);
    // storedBytes must equal the sum of storedSize over the prepared players.
    EXPECT_EQ(cast.storedBytes, expected);
    // The placeholder a picture-less player will carry is counted for it.
    EXPECT_GT(PlayerManager::storedSize(*cast.players[2]), PlayerPicture::placeholder().size());

    PlayerManager manager;
    manager.players() = {makePlayer("Held", "")};
    // With false, takeCast appends after the players already held, so Held stays first and the
    // count is 1 + 3; with true it replaces them, leaving the cast's 3.
    EXPECT_TRUE(manager.takeCast(cast, false).isEmpty());
    ASSERT_EQ(manager.players().size(), 4u);
    EXPECT_EQ(manager.players()[0]->name(), "Held");
    EXPECT_TRUE(manager.takeCast(cast, true).isEmpty());
    EXPECT_EQ(manager.players().size(), 3u);
}

// What the store writes it reads again: a document beyond the readers' limit is not written and
// the file on disk stays as it was.
TEST(PlayerStore, ADocumentTheReaderWouldRefuseIsNotWritten) {
    const QString path = kelmora::test::testHome() + "/limit/defaults.plist";
    UserDefaults store(path);
    // A key written and synchronized first lets the test tell afterwards whether the file on disk
    // changed.
    store.setValue("keep", "me");
    ASSERT_TRUE(store.synchronize());
    // Four pictures of 13 MiB: about 70 MiB as XML, more than the reader takes.
    QVariantList cast;
    for (int i = 0; i < 4; ++i)
        cast << QVariantMap{{"Name", "Big"}, {"Image", QByteArray(13 * 1024 * 1024, char('a' + i))}};
    PlayerManager players(&store);
    players.updateFromArray(cast);
    QString error;
    // The save is refused with an error containing "more than".
    EXPECT_FALSE(players.saveToUserDefaults(&error));
    EXPECT_TRUE(error.contains("more than")) << error.toStdString();
    // Reopening from disk loads without error and finds the old key and no players entry, so the
    // refused save wrote nothing.
    UserDefaults reread(path);
    EXPECT_TRUE(reread.loadError().isEmpty());
    EXPECT_EQ(reread.value("keep"), "me");
    EXPECT_FALSE(reread.contains("players"));
}
