// What the About box and "Check for Updates" say, and the console's logging rules at start.
#include <gtest/gtest.h>

#include "app/ShellDefaults.h"

#include <QDir>
#include <QLoggingCategory>

TEST(ShellDefaults, VersionNamesTheBuildsCommit) {
    EXPECT_EQ(ShellDefaults::versionText("0.1", "1a2b3c4"), "Version 0.1 (1a2b3c4)");
    EXPECT_EQ(ShellDefaults::versionText("0.1", ""), "Version 0.1 (unknown build)");
}

TEST(ShellDefaults, UpdateTextSaysWhatIsTrueForThisCopy) {
    const struct Case {
        const char* dir;
        bool package;
    } cases[] = {{"/usr/bin", true},
                 {"/usr/lib/kelmora/", true},
                 {"/home/op/kelmora/build/release/src/app", false},
                 {"/usr", false},  // not a program folder of the system's packages
                 {"/opt/kelmora/bin", false}};
    for (const Case& c : cases) {
        const QString text = ShellDefaults::updateText(c.dir);
        EXPECT_EQ(text.contains("package manager."), c.package) << c.dir;
        EXPECT_EQ(text.contains("built from its source code"), !c.package) << c.dir;
        if (!c.package) { EXPECT_TRUE(text.contains(QDir::cleanPath(c.dir))) << c.dir; }
    }
}

TEST(ShellDefaults, TraceLinesAreOffAndWarningsOn) {
    ShellDefaults::applyLogRules();
    QLoggingCategory strips("kelmora.stripviews");
    QLoggingCategory audio("kelmora.audio");
    for (const QLoggingCategory* c : {&strips, &audio, QLoggingCategory::defaultCategory()}) {
        EXPECT_FALSE(c->isDebugEnabled()) << c->categoryName();
        EXPECT_FALSE(c->isInfoEnabled()) << c->categoryName();
        EXPECT_TRUE(c->isWarningEnabled()) << c->categoryName();
    }
    QLoggingCategory::setFilterRules(QString());
}
