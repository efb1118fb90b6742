/*
 * Checks that values written through SignedUserDefaults come back only while each one's hash entry
 * (its key plus kHashSuffix) still matches under the installation's key file. Entries edited
 * outside the store must read as missing without disturbing the others. The key file is made on
 * first use with mode 0600, a damaged one is moved aside and replaced, and without a key nothing
 * is written. Each test works in its own folder, so the store and key never carry over between
 * tests.
 */
#include "platform/PropertyList.h"
#include "platform/SignedUserDefaults.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Files of the running test, so that tests also stay apart when run in one process.
QString testDir() {
    // The current test's name picks the folder, so each test starts with no store and no key file
    // even when all run in one process.
    return kelmora::test::testHome() + "/" +
           QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
}
QString storePath() { return testDir() + "/cfg/defaults.plist"; }
QString keyPath() { return testDir() + "/cfg/signing.key"; }

// Returns 0 when stat fails, so a missing file can never pass a comparison with 0600.
mode_t fileMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    // The mask drops the file-type bits and keeps the permission, setuid, setgid and sticky bits.
    return st.st_mode & 07777;
}

}  // namespace

TEST(SignedUserDefaults, SignedValueVerifiesInTheNextRun) {
    {
        UserDefaults defaults(storePath());
        SignedUserDefaults store(defaults, keyPath());
        QString error;
        // The first block ends before the second run, so the second pair of objects can only see
        // what setString put on disk.
        ASSERT_TRUE(store.setString("UserName", QString::fromUtf8("Régie FOH"), &error)) << qPrintable(error);
        EXPECT_EQ(store.string("UserName"), QString::fromUtf8("Régie FOH"));
    }
    // A new run: fresh objects over the same files.
    UserDefaults defaults(storePath());
    SignedUserDefaults store(defaults, keyPath());
    EXPECT_EQ(store.string("UserName"), QString::fromUtf8("Régie FOH"));
    // An empty keyError means the existing key file was read as it is, with no replacement.
    EXPECT_TRUE(store.keyError().isEmpty());
    EXPECT_FALSE(store.string("Missing"));

    // Both checks open a fresh UserDefaults on the file, so they show that remove dropped the
    // value and its hash from disk, not only from memory.
    store.remove("UserName");
    EXPECT_FALSE(UserDefaults(storePath()).contains("UserName"));
    EXPECT_FALSE(UserDefaults(storePath()).contains("UserName" + SignedUserDefaults::kHashSuffix));
}

TEST(SignedUserDefaults, ValueChangedOutsideTheStoreReadsAsMissing) {
    UserDefaults seed(storePath());
    SignedUserDefaults signer(seed, keyPath());
    ASSERT_TRUE(signer.setString("UserName", "Anna"));
    ASSERT_TRUE(signer.setString("Other", "Ben"));
    // Each case starts from this snapshot, with both entries validly signed.
    const QVariantMap signedState = seed.dictionaryRepresentation();

    // Each case edits the defaults file as another program would, then a new run reads it.
    struct Case {
        const char* name;
        std::function<void(QVariantMap&)> edit;
    };
    const QString hashKey = "UserName" + SignedUserDefaults::kHashSuffix;
    // Every edit must make UserName fail to verify. The moved-in pair is a valid value and hash
    // from Other, so it only fails if the hash also covers the entry's name.
    const Case cases[] = {
        {"value changed", [](QVariantMap& m) { m["UserName"] = "Mallory"; }},
        {"value changed to another type", [](QVariantMap& m) { m["UserName"] = 5; }},
        {"hash removed", [&](QVariantMap& m) { m.remove(hashKey); }},
        {"hash flipped",
         [&](QVariantMap& m) {
             QByteArray h = m[hashKey].toByteArray();
             // Flips the lowest bit of the first hash byte.
             h[0] = static_cast<char>(h[0] ^ 1);
             m[hashKey] = h;
         }},
        {"hash truncated", [&](QVariantMap& m) { m[hashKey] = m[hashKey].toByteArray().left(16); }},
        {"hash not data", [&](QVariantMap& m) { m[hashKey] = "00"; }},
        {"another entry's value and hash moved in",
         [&](QVariantMap& m) {
             m["UserName"] = m["Other"];
             m[hashKey] = m["Other" + SignedUserDefaults::kHashSuffix];
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap edited = signedState;
        c.edit(edited);
        // Replaces the whole file, as another program would, before a new run opens it.
        ASSERT_TRUE(PropertyList::writeFile(storePath(), edited));
        UserDefaults defaults(storePath());
        SignedUserDefaults store(defaults, keyPath());
        EXPECT_FALSE(store.value("UserName"));
        // Only the edited entry is lost: Other still verifies in every case.
        EXPECT_EQ(store.string("Other"), "Ben");
    }
}

TEST(SignedUserDefaults, KeyIsRandomPerInstallationAndPrivate) {
    UserDefaults defaults(storePath());
    SignedUserDefaults first(defaults, keyPath());
    ASSERT_FALSE(QFileInfo::exists(keyPath()));  // made on first use, not before
    ASSERT_TRUE(first.setString("UserName", "Anna"));

    const QByteArray key = kelmora::test::readFile(keyPath());
    EXPECT_EQ(key.size(), SignedUserDefaults::kKeyLength);
    EXPECT_EQ(fileMode(keyPath()), mode_t(0600));
    // No text is built in: the key is random bytes, not a phrase of letters and spaces.
    EXPECT_NE(key.size(), 36);
    int printable = 0;
    // Counts lowercase letters and spaces. A key made only of such characters would make the count
    // equal kKeyLength and fail the check below.
    for (char ch : key) printable += (ch >= 'a' && ch <= 'z') || ch == ' ';
    EXPECT_LT(printable, SignedUserDefaults::kKeyLength);

    // Another installation (another key file) makes another key, and cannot verify this one's
    // entries.
    const QString otherKey = testDir() + "/other/signing.key";
    // Same defaults, other key path: reading UserName through it fails, and that read creates the
    // second key file.
    SignedUserDefaults second(defaults, otherKey);
    EXPECT_FALSE(second.string("UserName"));
    ASSERT_TRUE(QFileInfo::exists(otherKey));
    EXPECT_NE(kelmora::test::readFile(otherKey), key);
    // The first store still verifies its entry after the second store's failed read.
    EXPECT_EQ(first.string("UserName"), "Anna");
}

TEST(SignedUserDefaults, DamagedKeyFileIsKeptAsideAndReplaced) {
    // A key file of the wrong length and readable by others.
    kelmora::test::writeFile(keyPath(), "a short key");
    ::chmod(QFile::encodeName(keyPath()).constData(), 0644);
    UserDefaults defaults(storePath());
    SignedUserDefaults store(defaults, keyPath());
    ASSERT_TRUE(store.setString("UserName", "Anna"));
    EXPECT_FALSE(store.keyError().isEmpty());
    EXPECT_EQ(kelmora::test::readFile(keyPath()).size(), SignedUserDefaults::kKeyLength);
    EXPECT_EQ(fileMode(keyPath()), mode_t(0600));
    const QStringList aside =
        QDir(QFileInfo(keyPath()).absolutePath()).entryList({"signing.key.unreadable-*"}, QDir::Files);
    // Exactly one copy kept aside, holding the damaged bytes unchanged.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(kelmora::test::readFile(QFileInfo(keyPath()).absolutePath() + "/" + aside.first()), "a short key");

    // A key readable by others is made private again when it is read.
    ::chmod(QFile::encodeName(keyPath()).constData(), 0644);
    // The key is valid but group- and world-readable: reading it restores 0600 and keeps the same
    // key, so Anna still verifies.
    SignedUserDefaults again(defaults, keyPath());
    EXPECT_EQ(again.string("UserName"), "Anna");
    EXPECT_EQ(fileMode(keyPath()), mode_t(0600));
}

TEST(SignedUserDefaults, NoKeyMeansNothingIsWritten) {
    // The key's folder cannot exist: a plain file stands where it should be.
    const QString blocker = testDir() + "/blocked";
    // A plain file at the key's folder path makes creating the key fail.
    kelmora::test::writeFile(blocker, "file");
    UserDefaults defaults(storePath());
    SignedUserDefaults store(defaults, blocker + "/signing.key");
    QString error;
    EXPECT_FALSE(store.setString("UserName", "Anna", &error));
    EXPECT_FALSE(error.isEmpty());
    // A failed setString leaves no value in the defaults, not even unsigned.
    EXPECT_FALSE(defaults.contains("UserName"));
    EXPECT_FALSE(store.string("UserName"));
}
