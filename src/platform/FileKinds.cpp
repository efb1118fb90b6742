/*
 * Builds what a file chooser shows for each file kind: its title, its name filters and, when
 * saving, its default suffix. save() covers writing and open() covers reading, each as one switch.
 * Every filter string is made by the local filter() helper, so all of them share the "Name (*.ext
 * *.ext)" form. A kind that a switch does not handle gets a default-constructed Chooser, and its
 * empty title tells the caller that there is no such chooser.
 */
#include "platform/FileKinds.h"

namespace FileKinds {
namespace {

// Puts "*." before each extension and joins the results with spaces. For example, ("Pictures",
// {"jpg", "png"}) gives "Pictures (*.jpg *.png)", and an empty list gives "Pictures ()".
QString filter(const QString& name, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& e : extensions) patterns << QStringLiteral("*.") + e;
    return QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
}

// Both show names are shared by the save filter and the open filters, so the same kind of file has
// the same name in both choosers.
const QString kShows = QStringLiteral("Show files");
const QString kFirstVersionShows = QStringLiteral("First-version show files");

}  // namespace

Chooser save(FileKind kind) {
    switch (kind) {
        case FileKind::Show:
            return {QStringLiteral("Save Show"), {filter(kShows, {QStringLiteral("klf2")})}, QStringLiteral("klf2")};
        case FileKind::Preferences:
            return {QStringLiteral("Export Preferences"),
                    {filter(QStringLiteral("Preferences files"), {QStringLiteral("kpf")})},
                    QStringLiteral("kpf")};
        case FileKind::Cast:
            return {QStringLiteral("Save Players"),
                    {filter(QStringLiteral("Player files"), {QStringLiteral("pla")})},
                    QStringLiteral("pla")};
        case FileKind::ReceiverList:
            return {QStringLiteral("Save Receiver IP List"),
                    {filter(QStringLiteral("Receiver IP lists"), {QStringLiteral("klp")})},
                    QStringLiteral("klp")};
        case FileKind::HistoryExport:
            return {QStringLiteral("Export History as WAV and JPEG"),
                    {filter(QStringLiteral("WAV audio, with its JPEG picture beside it"), {QStringLiteral("wav")})},
                    QStringLiteral("wav")};
        // These kinds are only ever read, so they break out of the switch to the empty Chooser
        // below. Naming them keeps every enumerator listed in the switch.
        case FileKind::ReceiverCsv:
        case FileKind::PlayerPicture: break;
    }
    return {};
}

Chooser open(FileKind kind) {
    switch (kind) {
        case FileKind::Show:
            // The combined filter comes first, so the chooser opens showing both .klf2 and .klf
            // files. The suffix is empty because opening never has to complete a typed name.
            return {
                QStringLiteral("Open Show"),
                {filter(kShows + QStringLiteral(", both versions"), {QStringLiteral("klf2"), QStringLiteral("klf")}),
                 filter(kShows, {QStringLiteral("klf2")}), filter(kFirstVersionShows, {QStringLiteral("klf")})},
                {}};
        case FileKind::Preferences:
            return {QStringLiteral("Import Preferences"),
                    {filter(QStringLiteral("Preferences files"), {QStringLiteral("kpf")})},
                    {}};
        case FileKind::Cast:
            return {
                QStringLiteral("Load Players"), {filter(QStringLiteral("Player files"), {QStringLiteral("pla")})}, {}};
        case FileKind::ReceiverList:
            return {QStringLiteral("Load Receiver IP List"),
                    {filter(QStringLiteral("Receiver IP lists"), {QStringLiteral("klp")})},
                    {}};
        case FileKind::ReceiverCsv:
            return {QStringLiteral("Import Receivers from CSV"),
                    {filter(QStringLiteral("Receiver CSV files"), {QStringLiteral("csv")})},
                    {}};
        case FileKind::PlayerPicture:
            return {
                QStringLiteral("Choose Player Picture"),
                {filter(QStringLiteral("Pictures"),
                        {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("tif"),
                         QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("gif")})},
                {}};
        // History is only ever exported, so opening it gives the empty Chooser.
        case FileKind::HistoryExport: break;
    }
    return {};
}

}  // namespace FileKinds
