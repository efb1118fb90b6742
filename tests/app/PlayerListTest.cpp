// The cast list window, the player editor and its picture well: sorting, remove, reduce all,
// save and load (a bad file leaves the cast as it was), storing on every way of closing, the
// editor's checks, and pictures the reader's limit refuses.

#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/player/ui/DragDropImageView.h"
#include "app/player/ui/PlayerEditorView.h"
#include "app/player/ui/PlayerListWindow.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"
#include "scenes/PlayerPicture.h"
#include "scenes/PlayersFile.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

using kelmora::test::testHome;
using namespace shelltest;
using kelmora::test::writeFile;

namespace {

// Encodes the image into the returned array through a QBuffer, so tests get file bytes without
// touching the disk; a quality of -1 leaves the encoder's default.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// One solid colour, so any scaling keeps the same pixels and the tests only need to check sizes.
QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    return image;
}

// The image defaults to empty bytes, which is how the fixture's three players start.
std::shared_ptr<Player> player(const QString& name, const QString& role, const QByteArray& image = {}) {
    auto p = std::make_shared<Player>();
    p->setName(name);
    p->setRoleName(role);
    p->setImage(image);
    return p;
}

// Item texts top to bottom as displayed, which is how the tests see the sort order.
QStringList rows(const QListWidget& table) {
    QStringList out;
    for (int i = 0; i < table.count(); ++i) out << table.item(i)->text();
    return out;
}

// Created on each call, so writes under it never fail for a missing folder; mkpath also succeeds
// when the folder already exists.
QString folder() {
    const QString dir = testHome() + "/players";
    QDir().mkpath(dir);
    return dir;
}

void save(QWidget& window, const QString& name) {
    QDir().mkpath(KELMORA_BINARY_DIR "/artifacts/app");
    EXPECT_TRUE(window.grab().save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name)));
}

// A PNG whose header claims `w` x `h` pixels, with one tiny data chunk: small on disk, far beyond
// the reader's allocation limit once decoded.
QByteArray claimedPng(quint32 w, quint32 h) {
    // Bitwise CRC-32 as PNG chunks require: start at all ones, and finish by inverting. The term
    // 0u - (c & 1u) is all ones when the bit shifted out is 1 and zero otherwise, so the
    // polynomial is XORed in only for 1 bits, with no branch.
    auto crc = [](const QByteArray& data) {
        quint32 c = 0xFFFFFFFFu;
        for (unsigned char b : data) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // A PNG chunk is a 4-byte big-endian body length, the 4-byte type, the body, then a CRC over
    // type plus body. For example, IEND with an empty body gives 12 bytes: length 0, "IEND" and
    // its CRC.
    auto chunk = [&](const char* type, const QByteArray& body) {
        QByteArray out(4, 0);
        qToBigEndian(quint32(body.size()), out.data());
        const QByteArray typed = QByteArray(type) + body;
        QByteArray tail(4, 0);
        qToBigEndian(crc(typed), tail.data());
        return out + typed + tail;
    };
    // IHDR's 13 bytes are width, height, bit depth, colour type, then compression, filter and
    // interlace, which stay zero.
    QByteArray ihdr(13, 0);
    qToBigEndian(w, ihdr.data());
    qToBigEndian(h, ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 6;  // RGBA
    // qCompress puts a 4-byte length before its zlib stream, so mid(4) leaves the bare zlib stream
    // that IDAT holds. Its 64 zero bytes are far fewer than the claimed rows need, so only the
    // header's size matters: 20000 x 20000 RGBA at 8 bits is 1.6e9 bytes once decoded.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", qCompress(QByteArray(64, 0)).mid(4)) + chunk("IEND", {});
}

// Builds the cast window with scripted alerts and files and recording callbacks; each test reads
// what those callbacks collected.
struct ListFixture : ::testing::Test {
    ListFixture() : alerts(log) {
        PlayerListViewController::Collaborators c;
        c.alerts = &alerts;
        c.files = &files;
        c.showPlayer = [this](int index) { shown << index; };
        // Each store appends a snapshot of the cast's property array, so stored.size() counts
        // stores and the last entry's size counts the players stored. It returns storeFailure, so
        // a test that sets a text there sees the store fail with it.
        c.store = [this] {
            stored << players.propertyArray();
            return storeFailure;
        };
        c.castChanged = [this] { ++castChanges; };
        // Chosen so the name and role orders differ and letter case matters: by name "Anna" comes
        // before "Ben", which comes before "anna"; by role the order is Benvolio, Juliet, Zed.
        players.players() = {player("Ben", "Benvolio"), player("anna", "Zed"), player("Anna", "Juliet")};
        // Created only after the cast is filled, and shown so the close and Escape paths have a
        // visible window to act on.
        list = std::make_unique<PlayerListViewController>(players, std::move(c));
        list->show();
    }
    PlayerManager players;
    Log log;
    ScriptedAlerts alerts;
    ScriptedFiles files;
    QList<int> shown;
    QList<QVariantList> stored;
    QString storeFailure;
    // Counts castChanged calls; tests compare it before and after each step.
    int castChanges = 0;
    std::unique_ptr<PlayerListViewController> list;
};

}  // namespace

TEST_F(ListFixture, SortsByNameOrRoleAndEditsAndRemovesTheRightPlayers) {
    EXPECT_EQ(rows(*list->table()), (QStringList{"Anna as Juliet", "Ben as Benvolio", "anna as Zed"}));
    // Order 1 sorts the rows by role name.
    list->setOrder(1);
    EXPECT_EQ(rows(*list->table()), (QStringList{"Ben as Benvolio", "Anna as Juliet", "anna as Zed"}));
    save(*list, "cast-list");

    // With no row selected, edit only alerts and shows no player.
    list->editClicked();
    EXPECT_EQ(alerts.messages, QStringList{"Please select a player first."});
    // Rows map back to cast indexes, not to row numbers: row 1 under the role order is the third
    // player in the cast.
    list->table()->setCurrentRow(1);  // Anna as Juliet: index 2 of the cast
    list->editClicked();
    EXPECT_EQ(shown, QList<int>{2});
    // Add asks the callback to show index -1, meaning a new player.
    list->addClicked();
    EXPECT_EQ(shown, (QList<int>{2, -1}));

    // Rows 0 and 2 under the role order: Ben and anna.
    list->table()->clearSelection();
    list->table()->item(0)->setSelected(true);
    list->table()->item(2)->setSelected(true);
    // Under the role order, rows 0 and 2 are Ben (cast index 0) and anna (cast index 1), so only
    // Anna stays.
    list->removeClicked();
    ASSERT_EQ(players.players().size(), 1u);
    EXPECT_EQ(players.players()[0]->name(), "Anna");
    EXPECT_EQ(rows(*list->table()), QStringList{"Anna as Juliet"});
}

// Reduce all: a large picture becomes 256 wide; a picture already small and compressed, and one
// that does not decode, are left exactly as they were.
TEST_F(ListFixture, ReduceAllPicturesLeavesSmallAndUndecodablePicturesAlone) {
    const QByteArray small = PlayerPicture::encodeJpeg(picture(120, 90));
    // 2000 x 1000 keeps its 2:1 shape when reduced to 256 wide, giving 256 x 128.
    players.players()[0]->setImage(encoded(picture(2000, 1000), "PNG"));
    players.players()[1]->setImage(small);
    // Small and already marked compressed, so reduce all must leave these exact bytes.
    players.players()[1]->setCompressed(true);
    players.players()[2]->setImage("not a picture");
    // Answer 0 confirms the question reduce all asks before changing anything.
    alerts.answers = {0};
    list->compress();
    EXPECT_EQ(alerts.messages.last(), "Player images successfully compressed. Please reopen your showfile.");
    const auto large = PlayerPicture::decode(players.players()[0]->image());
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), QSize(256, 128));
    // Changing the picture raised the version from 1 to 2; the players left alone stay at 1.
    EXPECT_EQ(players.players()[0]->version(), 2);
    EXPECT_EQ(players.players()[1]->image(), small);
    EXPECT_EQ(players.players()[1]->version(), 1);
    EXPECT_EQ(players.players()[2]->image(), "not a picture");
    EXPECT_FALSE(players.players()[2]->scaled());

    // Answer 1 cancels, so even the already reduced picture must stay byte for byte.
    alerts.answers = {1};  // Cancel: nothing changes
    const QByteArray reduced = players.players()[0]->image();
    list->compress();
    EXPECT_EQ(players.players()[0]->image(), reduced);
}

TEST_F(ListFixture, SaveAndLoadAndABadFileLeavesTheCast) {
    files.savePath = folder() + "/cast.pla";
    list->saveAsClicked();
    EXPECT_TRUE(alerts.messages.isEmpty());

    files.openPath = files.savePath;
    // The question asks whether to delete the old players first; "No" appends the file's 3 players
    // to the 3 held, giving 6.
    alerts.answers = {1};  // "No": appended
    list->loadClicked();
    EXPECT_EQ(players.players().size(), 6u);
    // "Yes" replaces the 6 with the file's 3.
    alerts.answers = {0};  // "Yes, delete": replaced
    list->loadClicked();
    EXPECT_EQ(players.players().size(), 3u);

    // A truncated file and one that is no array of players: refused, the cast unchanged.
    const QByteArray whole = kelmora::test::readFile(files.savePath);
    struct Bad {
        const char* name;
        QByteArray bytes;
    };
    // Half of a good file, a well-formed plist whose root is a string, and 12 bytes that open like
    // a binary plist but hold junk.
    const Bad bad[] = {{"truncated", whole.left(whole.size() / 2)},
                       {"not-an-array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>"},
                       {"binary-junk", QByteArray("bplist00\xff\xff\xff\xff", 12)}};
    for (const Bad& b : bad) {
        const QString path = folder() + "/" + b.name + ".pla";
        writeFile(path, b.bytes);
        files.openPath = path;
        alerts.answers = {0};
        alerts.messages.clear();
        list->loadClicked();
        EXPECT_EQ(players.players().size(), 3u) << b.name;
        // Each load asks the delete question first, then refuses the file with a message that
        // names its path.
        ASSERT_EQ(alerts.messages.size(), 2) << b.name;  // the question, then the refusal
        EXPECT_TRUE(alerts.messages[1].contains(path)) << b.name;
    }

    // A save that cannot be written says so.
    writeFile(folder() + "/blocker", "x");
    files.savePath = folder() + "/blocker/cast.pla";
    alerts.messages.clear();
    list->saveAsClicked();
    ASSERT_EQ(alerts.messages.size(), 1);
    EXPECT_TRUE(alerts.messages[0].contains(files.savePath));
}

// Every change of the cast made here is announced (the strips show the new cast); what changes
// nothing announces nothing.
TEST_F(ListFixture, EveryChangeOfTheCastIsAnnounced) {
    // A good saved file for the later load step, and a junk one for the refused load.
    files.savePath = folder() + "/announced.pla";
    list->saveAsClicked();
    writeFile(folder() + "/junk.pla", "junk");
    const struct {
        const char* step;
        std::function<void()> run;
        int announced;
    } steps[] = {
        {"saved to a file", [] {}, 0},
        {"reduce cancelled",
         [&] {
             alerts.answers = {1};
             list->compress();
         },
         0},
        {"reduce confirmed",
         [&] {
             alerts.answers = {0};
             list->compress();
         },
         1},
        {"a bad file loaded",
         [&] {
             files.openPath = folder() + "/junk.pla";
             alerts.answers = {0};
             list->loadClicked();
         },
         0},
        {"a file loaded",
         [&] {
             files.openPath = files.savePath;
             alerts.answers = {0};
             list->loadClicked();
         },
         1},
        {"a player removed",
         [&] {
             list->table()->item(0)->setSelected(true);
             list->removeClicked();
         },
         1},
    };
    // Each step is judged by how many announcements it adds, not by the total count.
    for (const auto& step : steps) {
        const int before = castChanges;
        step.run();
        EXPECT_EQ(castChanges - before, step.announced) << step.step;
    }
    // The loaded file replaced the cast with its 3 players, and the remove step took one of them
    // away.
    EXPECT_EQ(players.players().size(), 2u);
}

TEST_F(ListFixture, TheCastIsStoredHoweverTheWindowCloses) {
    // Closing stores once; Escape must also hide the window and store again.
    list->close();
    EXPECT_EQ(stored.size(), 1);
    list->show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(list.get(), &escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(stored.size(), 2);
    // The second snapshot holds all 3 players.
    EXPECT_EQ(stored.last().size(), 3);
    // From here the store fails, and closing must show its text in an alert.
    storeFailure = "disk full";
    list->show();
    list->close();
    ASSERT_FALSE(alerts.messages.isEmpty());
    EXPECT_TRUE(alerts.messages.last().contains("disk full"));
}

TEST(PlayerEditor, SaveChecksNamesAndStoresThePlayer) {
    PlayerManager players;
    players.players() = {player("Anna", "Maria")};
    Log log;
    ScriptedAlerts alerts(log);
    std::vector<std::shared_ptr<Player>> updated;
    // alert holds the one message expected; empty means the player must save.
    struct Case {
        QString name, role;
        QString alert;  // empty: saved
    };
    const Case cases[] = {
        {"", "Maria", "Real name can't be empty"},
        {"Anna", "Maria", "You already have Anna as Maria. Either real name or role name must be different"},
        {"Anna", "Mary", ""},
    };
    for (const Case& c : cases) {
        // Index -1 opens the editor on a new player.
        auto* editor = new PlayerEditorView(players, -1, {&alerts, {}});
        QObject::connect(editor, &PlayerEditorView::playerUpdated, [&updated](auto p) { updated.push_back(p); });
        editor->show();
        editor->nameField()->setText(c.name);
        editor->roleField()->setText(c.role);
        editor->commentsField()->setPlainText("Line one\n\tindented");
        alerts.messages.clear();
        // okClicked returns true only when the player saved, and then no alert may be shown.
        EXPECT_EQ(editor->okClicked(), c.alert.isEmpty()) << c.name.toStdString();
        EXPECT_EQ(alerts.messages, c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
        if (!c.alert.isEmpty()) {
            save(*editor, "player-editor");
            delete editor;
        }
    }
    // The first two cases were refused, and Anna as Mary was added.
    ASSERT_EQ(players.players().size(), 2u);
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0]->displayName(), "Anna as Mary");
    EXPECT_EQ(updated[0]->comments(), "Line one\n\tindented");

    // Editing keeps the names another player has, and raises the version.
    auto* editor = new PlayerEditorView(players, 1, {&alerts, {}});
    EXPECT_EQ(editor->nameField()->text(), "Anna");
    editor->roleField()->setText("Maria");
    EXPECT_TRUE(editor->okClicked());
    EXPECT_EQ(players.players()[1]->roleName(), "Maria");
    EXPECT_EQ(players.players()[1]->version(), 2);
}

// The picture well reduces a large photo to 256 wide; files that are no usable picture, and
// pictures the reader's allocation limit refuses, leave it as it was.
TEST(PictureWell, ReducesPicturesAndRefusesWhatTheReaderLimitRefuses) {
    DragDropImageView well;
    well.resize(160, 160);
    well.show();
    const QString photo = folder() + "/photo.png";
    // 2000 x 1000 is kept as 256 x 128.
    writeFile(photo, encoded(picture(2000, 1000), "PNG"));
    ASSERT_TRUE(well.setWithURL(photo));
    const auto kept = PlayerPicture::decode(well.imageData());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), QSize(256, 128));
    const QByteArray before = well.imageData();

    struct Bad {
        const char* name;
        QByteArray bytes;
    };
    // Claimed sizes of 1.6e9 and 14.4e9 decoded bytes at 4 bytes per pixel, a real picture too
    // small to use, text, and an empty file.
    const Bad bad[] = {
        {"huge.png", claimedPng(20000, 20000)},
        {"bomb.png", claimedPng(60000, 60000)},
        {"tiny.png", encoded(picture(5, 5), "PNG")},
        {"text.png", "no picture here"},
        {"empty.png", {}},
    };
    for (const Bad& b : bad) {
        const QString path = folder() + "/" + b.name;
        writeFile(path, b.bytes);
        EXPECT_FALSE(well.setWithURL(path)) << b.name;
        EXPECT_EQ(well.imageData(), before) << b.name;
    }
    // The parent folder does not exist, so nothing can be read.
    EXPECT_FALSE(well.setWithURL(folder() + "/blocker-file/missing.png"));

    // Dropped files: a photo is taken and names the window; a 5 x 5 picture changes nothing.
    QStringList titles;
    QObject::connect(&well, &DragDropImageView::dropped, [&titles](const QString& t) { titles << t; });
    // The well highlights on drag enter and must drop the highlight once the drop is handled.
    auto drop = [&well](const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&well, &enter);
        EXPECT_TRUE(well.highlight());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&well, &event);
        EXPECT_FALSE(well.highlight());
    };
    const QString tall = folder() + "/tall.png";
    writeFile(tall, encoded(picture(600, 1200), "PNG"));
    drop(tall);
    // The dropped signal carries the file's URL as a string.
    ASSERT_EQ(titles, QStringList{QUrl::fromLocalFile(tall).toString()});
    // 600 x 1200 reduced to 256 wide keeps its 1:2 shape, giving 256 x 512.
    EXPECT_EQ(PlayerPicture::decode(well.imageData())->size(), QSize(256, 512));
    const QByteArray taken = well.imageData();
    // tiny.png was written by the loop above; a 5 x 5 drop is refused, with no title and no
    // change.
    drop(folder() + "/tiny.png");
    EXPECT_EQ(titles.size(), 1);
    EXPECT_EQ(well.imageData(), taken);
}

// A picture dragged out of the well: the kept JPEG bytes as they are, a PNG of the same picture
// and an image other applications convert to their own format; another well takes it as a drop.
// An empty well offers nothing to drag.
TEST(PictureWell, DragOutOffersThePictureAsJpegAndPng) {
    DragDropImageView well;
    well.resize(160, 160);
    // An empty well has no picture, so it offers no drag data.
    EXPECT_EQ(well.dragMimeData(), nullptr);
    const QString photo = folder() + "/drag-out.png";
    writeFile(photo, encoded(picture(1000, 500), "PNG"));
    ASSERT_TRUE(well.setWithURL(photo));

    const std::unique_ptr<QMimeData> mime = well.dragMimeData();
    ASSERT_NE(mime, nullptr);
    // The JPEG entry is the well's kept bytes unchanged, not a new encoding.
    EXPECT_EQ(mime->data("image/jpeg"), well.imageData());
    QImage png;
    ASSERT_TRUE(png.loadFromData(mime->data("image/png"), "PNG"));
    EXPECT_EQ(png.size(), QSize(256, 128));
    ASSERT_TRUE(mime->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(mime->imageData()).size(), QSize(256, 128));
    // Only picture data is offered, so a drop target cannot reach back to the source file.
    EXPECT_FALSE(mime->hasUrls());

    DragDropImageView other;
    other.resize(160, 160);
    // A second well must accept data that carries a picture but no URL, both on enter and on drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&other, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&other, &event);
    ASSERT_FALSE(other.imageData().isEmpty());
    EXPECT_EQ(PlayerPicture::decode(other.imageData())->size(), QSize(256, 128));
}

namespace {

// Entries use the Name, RoleName and Image keys that PlayersFile writes; with no image function,
// players carry no Image key.
QVariantList castOf(int count, const std::function<QByteArray(int)>& image = {}) {
    QVariantList cast;
    for (int i = 0; i < count; ++i) {
        QVariantMap p{{"Name", QStringLiteral("Player %1").arg(i)}, {"RoleName", QStringLiteral("Role %1").arg(i)}};
        if (image) p.insert("Image", image(i));
        cast << p;
    }
    return cast;
}

// Xorshift bytes seeded by the index, so each player's picture differs and barely compresses; 300
// of them at 80 KiB make about 23.4 MiB.
QByteArray noise(int bytes, int seed) {
    QByteArray out(bytes, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return out;
}

}  // namespace

// A cast of 1,500 players without pictures is taken and stored, and the settings file it lands in
// is read again whole at the next start. Casts beyond what the store may hold are refused with an
// alert and the cast held stays.
TEST(CastInTheStore, ALargeCastStaysReadableAndOneBeyondTheLimitsIsRefused) {
    const QString storePath = folder() + "/store/defaults.plist";
    // The store lives in a plist file, so a second UserDefaults on the same path can read what
    // this one wrote.
    UserDefaults store(storePath);
    PlayerManager players(&store);
    Log log;
    ScriptedAlerts alerts(log);
    ScriptedFiles files;
    PlayerListViewController::Collaborators c;
    c.alerts = &alerts;
    c.files = &files;
    PlayerListViewController list(players, std::move(c));  // stores into `store` when it closes

    files.openPath = folder() + "/cast-1500.pla";
    ASSERT_TRUE(PlayersFile::write(files.openPath, castOf(1500)));
    // Answer 0 replaces the empty cast with the file's 1500 players.
    alerts.answers = {0};
    list.loadClicked();
    ASSERT_EQ(players.players().size(), 1500u);
    list.show();
    // Closing stores the cast into the file.
    list.close();
    // The store succeeded, so the only alert is the load question.
    EXPECT_EQ(alerts.messages, QStringList{"Do you want to delete the old set of players first?"});

    // A fresh reader on the same file stands for the next start, and it must load the file without
    // error.
    UserDefaults nextStart(storePath);
    EXPECT_TRUE(nextStart.loadError().isEmpty()) << nextStart.loadError().toStdString();
    PlayerManager restored(&nextStart);
    ASSERT_EQ(restored.players().size(), 1500u);
    EXPECT_EQ(restored.players()[1499]->displayName(), "Player 1499 as Role 1499");
    // A player stored without a picture comes back with the placeholder's bytes.
    EXPECT_EQ(restored.players()[0]->image(), PlayerPicture::placeholder());
    // The placeholder every picture-less player shows, as a picture to look at.
    const auto placeholder = PlayerPicture::decode(PlayerPicture::placeholder());
    ASSERT_TRUE(placeholder);
    QDir().mkpath(KELMORA_BINARY_DIR "/artifacts/app");
    EXPECT_TRUE(placeholder->save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/player-placeholder.png")));

    struct Refused {
        const char* what;
        QVariantList cast;
        int answer;  // 0 "Yes, delete", 1 "No"
        const char* says;
    };
    // One more than kMaxPlayers; 600 appended to the 1500 held, making 2100; and 300 pictures of
    // noise.
    const Refused refused[] = {
        {"more players than a cast may have", castOf(PlayerManager::kMaxPlayers + 1), 0, "at most 2000"},
        {"too many with the players held", castOf(600), 1, "would make 2100"},
        {"pictures beyond the store's share", castOf(300, [](int i) { return noise(80 * 1024, i); }), 0,
         "Reduce the pictures"},
    };
    // The same pointer still at the front shows that each refused cast left the held players in
    // place, not copies of them.
    const PlayerManager::PlayerPtr first = players.players().front();
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        files.openPath = folder() + "/refused.pla";
        ASSERT_TRUE(PlayersFile::write(files.openPath, r.cast));
        alerts.messages.clear();
        alerts.answers = {r.answer};
        list.loadClicked();
        EXPECT_EQ(players.players().size(), 1500u);
        EXPECT_EQ(players.players().front(), first);
        ASSERT_EQ(alerts.messages.size(), 2);
        EXPECT_TRUE(alerts.messages[1].contains(QLatin1String(r.says))) << alerts.messages[1].toStdString();
        EXPECT_TRUE(alerts.messages[1].contains(files.openPath));
    }
}
