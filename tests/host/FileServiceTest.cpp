/*
 * Tests the file commands of the host: reading, writing and copying within the permitted folders,
 * the dialogs, and the import of pictures and PDFs. Each test gets its own host, configuration
 * folder and outside folder, so nothing carries over from one to the next. Calls go through
 * FileModule, while the files they work on are often prepared directly with Qt or system calls,
 * which can also create what the module would refuse. Failures are compared by their message:
 * "forbidden path" means the scope refused the path, other texts mean that the operation itself
 * failed. Importing differs, as it returns a reason for the refusal.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileModule.h"
#include "FileScope.h"
#include "HostError.h"
#include "TestHost.h"

using korvela::host::DialogFilter;
using korvela::host::FileModule;
using korvela::host::HostError;
using korvela::testing::TestHost;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using korvela::testing::errorOf;

namespace {

// Gives each test a host, the module connected to it, an existing configuration folder inside the
// scope and a temporary folder outside it.
class FileServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is created with Qt and not with makeDir, so the set-up does not rest on a
        // command under test. It has to exist first, since writing a file does not create missing
        // folders.
        config = files.resolveConfigDir();
        QDir().mkpath(QString::fromStdString(config));
    }

    std::string inConfig(const std::string& name) { return files.joinPath({config, name}); }

    // Must stay declared before the module, which is built from its bridge; members are destroyed
    // in reverse order, so the host also outlives the module.
    TestHost t;
    FileModule files{t.bridge()};
    std::string config;
    QTemporaryDir outside;
};

}  // namespace

TEST_F(FileServiceTest, ResolvesTheApplicationFolders) {
    EXPECT_EQ(config, t.paths().config.toStdString());
    EXPECT_EQ(
        files.resourcePath("fonts/NotoSansCJKjp-Regular.otf"),
        (t.paths().resource + QStringLiteral("/fonts/NotoSansCJKjp-Regular.otf")).toStdString());
    // A slash at the end of a part is not doubled.
    EXPECT_EQ(files.joinPath({"/a/b/", "backups", "x.db"}), "/a/b/backups/x.db");
    // Joining does not check the scope: the result may lie outside, and it is the command given
    // the path that refuses it.
    EXPECT_EQ(files.joinPath({"/a", "/etc", "passwd"}),
              "/etc/passwd");  // an absolute part starts over
}

TEST_F(FileServiceTest, WritesReadsCopiesAndRemovesInsideTheScope) {
    const std::string a = inConfig("a.txt");
    files.writeFileText(a, "売上");
    EXPECT_EQ(files.readFileText(a), "売上");
    // Three bytes replace the six of the earlier text, so a size of 3 shows that the old content
    // was cut off and not just overwritten at its start.
    files.writeFileBytes(a, QByteArray("abc"));
    EXPECT_EQ(files.fileStat(a).size, 3);

    const std::string b = inConfig("b.txt");
    files.writeFileText(b, "old and longer");
    files.copyFileTo(a, b);  // replaces what was there
    EXPECT_EQ(files.readFileText(b), "abc");

    files.removeFile(b);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(b)));
    // A missing file inside the scope gives an error about opening it, not about a forbidden path.
    EXPECT_THAT(errorOf([&] { files.readFileText(b); }),
                StartsWith("failed to open file at path: " + b));
}

TEST_F(FileServiceTest, EverythingMadeInTheConfigurationFolderIsTheOwnersAlone) {
    // Qt also reports what the current user may do, in flags of their own. The mask drops those,
    // so that the result can be compared with the owner's flags exactly.
    const auto mode = [](const std::string& path) {
        return QFile::permissions(QString::fromStdString(path)) &
               (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ReadOwner |
                QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    const auto ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A folder needs the execute flag as well, without which its owner could not enter it.
    const auto ownerFolder = ownerFile | QFileDevice::ExeOwner;
    const std::string receipts = inConfig("receipts");
    files.makeDir(receipts, true);
    EXPECT_EQ(mode(receipts), ownerFolder);
    const std::string written = files.joinPath({receipts, "r.txt"});
    files.writeFileText(written, "領収書");
    EXPECT_EQ(mode(written), ownerFile);
    const std::string copied = inConfig("logo.png");
    files.copyFileTo(written, copied);
    EXPECT_EQ(mode(copied), ownerFile);

    // A folder of an earlier installation, readable by everyone, is tightened whole.
    const QString old = QString::fromStdString(inConfig("backups"));
    QDir().mkpath(old);
    QFile file(old + QStringLiteral("/old.db"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The starting modes are set outright, 0705 for the folder and 0604 for the file, so the test
    // does not depend on the umask.
    QFile::setPermissions(old, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther);
    QFile::setPermissions(file.fileName(), ownerFile | QFileDevice::ReadOther);
    // Called on the configuration folder, it has to reach the folder below and the file inside
    // that one.
    korvela::host::restrictToOwner(QString::fromStdString(config), true);
    EXPECT_EQ(mode(old.toStdString()), ownerFolder);
    EXPECT_EQ(mode(file.fileName().toStdString()), ownerFile);
}

TEST_F(FileServiceTest, DoesNotCreateMissingFoldersUnlessAsked) {
    const std::string nested = inConfig("backups/2026/x.db");
    EXPECT_THAT(errorOf([&] { files.writeFileText(nested, "x"); }),
                StartsWith("failed to write file"));
    // With false a missing parent is an error: "backups" does not exist yet. The call below leaves
    // the argument out and creates both levels, so creating parents is the default.
    EXPECT_THAT(errorOf([&] { files.makeDir(inConfig("backups/2026"), false); }),
                StartsWith("failed to create directory"));
    files.makeDir(inConfig("backups/2026"));
    files.writeFileText(nested, "x");
    EXPECT_EQ(files.readFileText(nested), "x");
}

TEST_F(FileServiceTest, RefusesPathsOutsideTheScope) {
    const std::string elsewhere = outside.filePath(QStringLiteral("secret.txt")).toStdString();
    QFile f(QString::fromStdString(elsewhere));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("secret");
    f.close();

    // Two of these begin with the configuration folder and climb out through "..", so comparing
    // the start of the text would let them pass. A relative path is refused as well.
    const std::vector<std::string> refused = {
        elsewhere,
        config + "/../../outside.txt",
        config + "/../" + "config-sibling/x",
        "relative/path.txt",
        t.paths().resource.toStdString(),  // only what is below the resource folder
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(errorOf([&] { files.readFileText(path); }), "forbidden path: " + path);
        EXPECT_EQ(errorOf([&] { files.writeFileText(path, "x"); }), "forbidden path: " + path);
    }
    EXPECT_EQ(errorOf([&] { files.copyFileTo(elsewhere, inConfig("copy.txt")); }),
              "forbidden path: " + elsewhere);
    // The source "x" was never created, yet the error names the target: both paths are checked
    // against the scope before the source is opened.
    EXPECT_EQ(errorOf([&] { files.copyFileTo(inConfig("x"), elsewhere); }),
              "forbidden path: " + elsewhere);
    // Still the six bytes of "secret"; a write that got through would have left one.
    EXPECT_EQ(f.size(), 6);
}

TEST_F(FileServiceTest, FilesPickedInADialogJoinTheScopeForTheRun) {
    const QString picked = outside.filePath(QStringLiteral("orders.csv"));
    QFile f(picked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Name,Total\n");
    f.close();

    // Sets the answer for one dialog. Once it is used up, the next dialog counts as cancelled,
    // which the end of the test relies on.
    t.dialogs().setNextOpen({picked});
    const auto chosen = files.pickFile(DialogFilter{"CSV", {"csv"}});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, picked.toStdString());
    EXPECT_EQ(files.readFileText(*chosen), "Name,Total\n");
    ASSERT_EQ(t.dialogs().openRequests().size(), 1);
    EXPECT_EQ(t.dialogs().openRequests()[0].filters[0].extensions,
              QStringList{QStringLiteral("csv")});

    // Picking a file admits that file alone, not its folder. This neighbour does not exist either,
    // but the message shows that the scope refused it first.
    const std::string sibling = outside.filePath(QStringLiteral("other.csv")).toStdString();
    EXPECT_EQ(errorOf([&] { files.readFileText(sibling); }), "forbidden path: " + sibling);

    EXPECT_FALSE(files.pickFile(DialogFilter{"CSV", {"csv"}}).has_value());  // cancelled
}

TEST_F(FileServiceTest, SaveFileAsWritesOnlyWhenAPlaceIsChosen) {
    const QString target = outside.filePath(QStringLiteral("report.pdf"));
    // No answer is set yet, so the dialog counts as cancelled and the bytes must not be written
    // anywhere.
    EXPECT_FALSE(files.saveFileAs("report.pdf", DialogFilter{"PDF", {"pdf"}}, QByteArray("%PDF"))
                     .has_value());
    EXPECT_FALSE(QFile::exists(target));

    t.dialogs().setNextSave(target);
    // The place chosen, which need not be the name proposed.
    EXPECT_EQ(files.saveFileAs("report.pdf", DialogFilter{"PDF", {"pdf"}}, QByteArray("%PDF")),
              target.toStdString());
    // Reading the file back works because the chosen place has joined the scope, although it lies
    // in the outside folder.
    EXPECT_EQ(files.readFileText(target.toStdString()), "%PDF");
    EXPECT_EQ(t.dialogs().saveRequests().last().defaultPath, QStringLiteral("report.pdf"));
}

TEST_F(FileServiceTest, ConfirmActionAnswersTrueOnlyWhenTheUserGoesAhead) {
    // Answers are used in the order they are set. The third question finds none left and must come
    // back as false, so that a dialog closed without an answer does not confirm a deletion.
    t.dialogs().setNextAnswer(true);
    t.dialogs().setNextAnswer(false);
    EXPECT_TRUE(files.confirmAction("この注文を削除しますか？"));
    EXPECT_FALSE(files.confirmAction("この注文を削除しますか？"));
    EXPECT_FALSE(files.confirmAction("no answer left"));
    const auto asked = t.dialogs().messageRequests();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].message, QStringLiteral("この注文を削除しますか？"));
    EXPECT_FALSE(asked[0].cancelLabel.isEmpty());
}

TEST_F(FileServiceTest, RelaunchRestartsTheProcess) {
    // The test host counts the request instead of ending the process, so the test can go on.
    files.relaunchApp();
    EXPECT_EQ(t.restarts, 1);
}

TEST_F(FileServiceTest, ALinkInsideTheFolderDoesNotLeadOutOfIt) {
    const QString target = outside.filePath(QStringLiteral("secret.txt"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("secret");
    f.close();
    const QString dir = QString::fromStdString(config);
    ASSERT_TRUE(QFile::link(target, dir + QStringLiteral("/file-link")));
    ASSERT_TRUE(QFile::link(outside.path(), dir + QStringLiteral("/folder-link")));
    // The target does not exist. Writing through this link would create it outside, so a link has
    // to be judged by where it points even when nothing is there.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("new.txt")),
                            dir + QStringLiteral("/dangling-link")));

    // The third path goes on below the linked folder through a part that does not exist. It cannot
    // be resolved as a whole, so the part that does exist has to decide.
    for (const std::string& path : {inConfig("file-link"), inConfig("folder-link/secret.txt"),
                                    inConfig("folder-link/new/x.txt"), inConfig("dangling-link")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(errorOf([&] { files.readFileText(path); }), "forbidden path: " + path);
        EXPECT_EQ(errorOf([&] { files.writeFileText(path, "x"); }), "forbidden path: " + path);
    }
    EXPECT_FALSE(QFile::exists(outside.filePath(QStringLiteral("new.txt"))));
    EXPECT_EQ(f.size(), 6);
    // Ordinary files and new ones in the folder stay reachable.
    files.writeFileText(inConfig("plain.txt"), "ok");
    EXPECT_EQ(files.readFileText(inConfig("plain.txt")), "ok");
}

namespace {

// A plain picture of the size, encoded as `format` ("JPEG", "PNG").
QByteArray pictureOf(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

QByteArray jpegOf(int width, int height) {
    return pictureOf(width, height, "JPEG");
}

// A small PDF as a writer makes one: objects, the cross-reference table, and its place after
// "startxref".
QByteArray pdfOf() {
    QByteArray pdf = "%PDF-1.4\n";
    // Byte offsets of the objects, each noted before its object is added. The first is 9, the
    // length of the header line, and the count after the push serves as the object's number.
    std::vector<qsizetype> at;
    for (const char* object :
         {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
          "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>"}) {
        at.push_back(pdf.size());
        pdf += QByteArray::number(qsizetype(at.size())) + " 0 obj " + object + " endobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    // An entry has to be exactly 20 bytes long, as readers find entries by calculation: ten digits
    // and ten more characters, so 9 becomes "0000000009 00000 n " and a line break.
    for (qsizetype offset : at)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer <</Size 4/Root 1 0 R>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A camera's JPEG: an Exif block right after the start that holds a small JPEG of its own
// (the thumbnail, with its own scan and end marker), then the picture.
QByteArray jpegWithThumbnail() {
    const QByteArray picture = jpegOf(64, 48);
    // An empty Exif directory: the header, a big-endian TIFF start pointing to offset 8, and six
    // zero bytes for no entries and no further directory. The length of 20 is given because the
    // literal contains zero bytes.
    QByteArray exif("Exif\0\0MM\0*\0\0\0\x08\0\0\0\0\0\0", 20);
    exif += jpegOf(8, 8);
    // The length field of a JPEG segment counts its own two bytes but not the marker, hence the 2.
    // It is written high byte first.
    const qsizetype length = exif.size() + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    // The first two bytes are the picture's start marker; the new segment goes between it and the
    // rest.
    return picture.left(2) + app1 + exif + picture.mid(2);
}

// A JPEG whose frame header claims 60000 × 60000 pixels: a few hundred bytes that would
// take gigabytes to decode.
QByteArray jpegBomb() {
    QByteArray bytes = jpegOf(16, 16);
    // Finds the baseline frame header. After the marker come two bytes of length and one of
    // precision, which puts the height at 5 and the width at 7. 0xEA60 is 60000.
    const qsizetype frame = bytes.indexOf(QByteArrayView("\xFF\xC0", 2));
    EXPECT_GE(frame, 0);
    for (qsizetype at : {frame + 5, frame + 7}) {  // height, then width, big-endian
        bytes[at] = char(0xEA);
        bytes[at + 1] = char(0x60);
    }
    return bytes;
}

}  // namespace

TEST_F(FileServiceTest, APictureIsStoredWholeInItsRealFormatOrRefusedAtOnce) {
    const std::string pictures = inConfig("images");
    files.makeDir(pictures, true);
    // Writes a source file past the module and returns its full path, so it can stand directly in
    // the table of cases. The file is closed on return, before the import reads it.
    const auto write = [&](const std::string& name, const QByteArray& bytes) {
        QFile file(QString::fromStdString(inConfig(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return inConfig(name);
    };
    const QByteArray jpeg = jpegOf(64, 48);
    const QByteArray png = pictureOf(32, 32, "PNG");
    const QByteArray camera = jpegWithThumbnail();
    // A picture with detail, whose scan makes up most of its bytes.
    QImage detailed(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < detailed.height(); ++y)
        for (int x = 0; x < detailed.width(); ++x)
            detailed.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x * y) % 256));
    QByteArray photo;
    {
        QBuffer buffer(&photo);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(detailed.save(&buffer, "JPEG"));
    }
    // Cut inside the picture's scan: the only end marker left is the thumbnail's.
    const qsizetype scan = camera.lastIndexOf(QByteArrayView("\xFF\xDA", 2));
    // Makes sure that the thumbnail's end marker lies before the picture's scan; otherwise the cut
    // below would not test what it is meant to.
    ASSERT_GT(scan, camera.indexOf(QByteArrayView("\xFF\xD9", 2)));
    // Cuts halfway between the start of the picture's scan and the end of the file. A check that
    // looks for an end marker anywhere would take the result for a whole picture.
    const QByteArray cutCamera = camera.left((scan + camera.size()) / 2);
    // Opening a FIFO for reading waits until something writes to it, so the import has to look at
    // the kind of file before opening it, or the test would hang.
    ASSERT_EQ(mkfifo(inConfig("fifo.png").c_str(), 0600), 0);
    write("real.png", png);
    std::filesystem::create_symlink(inConfig("real.png"), inConfig("linked.png"));
    std::filesystem::create_symlink(inConfig("fifo.png"), inConfig("linked-fifo.png"));
    QDir().mkpath(QString::fromStdString(inConfig("folder.png")));
    // 1 GB that takes no room: refused by its size, not read.
    {
        QFile huge(QString::fromStdString(inConfig("huge.jpg")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(qint64(1) << 30));
    }
    struct Case {
        std::string file;
        // Passed on to importPicture: the same scan.pdf is refused as notPicture with false and
        // stored with true.
        bool pdf;
        std::string refused;  // empty: stored with this extension
        std::string extension;
    };
    // The entries are evaluated from top to bottom, so scan.pdf is written by one case and used
    // again by the next. The table of the PDF starts at byte 170, so 200 bytes keep its beginning
    // but lose the trailer and "startxref". In lost.pdf the added 9 turns the offset 170 into
    // 9170, far past the end of the file.
    const std::vector<Case> cases = {
        {write("photo", jpeg), false, "", ".jpg"},  // no extension: takes the real one
        {write("really-a-png.jpg", png), false, "", ".png"},
        {write("cut.jpg", jpeg.left(jpeg.size() / 2)), false, "broken", ""},
        {write("camera.jpg", camera), false, "", ".jpg"},
        {write("cut-camera.jpg", cutCamera), false, "broken", ""},
        {write("cut.png", png.left(png.size() - 20)), false, "broken", ""},
        {write("bomb.jpg", jpegBomb()), false, "tooManyPixels", ""},
        {write("text.png", "not a picture"), false, "notPicture", ""},
        // Half a picture with an end marker put after it decodes grey: no whole picture.
        {write("marked.jpg", photo.left(photo.size() / 2) + QByteArray("\xFF\xD9", 2)), false,
         "broken", ""},
        {write("scan.pdf", pdfOf()), false, "notPicture", ""},
        {inConfig("scan.pdf"), true, "", ".pdf"},
        {write("cut.pdf", pdfOf().left(200)), true, "broken", ""},
        {write("tiny.pdf", "%PDF-1.4\nbody\n%%EOF\n"), true, "broken", ""},
        {write("lost.pdf", pdfOf().replace("startxref\n", "startxref\n9")), true, "broken", ""},
        // A link to a regular picture is that picture; a link to a FIFO is no file.
        {inConfig("linked.png"), false, "", ".png"},
        {inConfig("linked-fifo.png"), false, "notFile", ""},
        {inConfig("fifo.png"), false, "notFile", ""},
        {inConfig("folder.png"), false, "notFile", ""},
        {inConfig("missing.png"), false, "notFile", ""},
        {inConfig("huge.jpg"), false, "tooLarge", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The target has no extension, as the import adds the one that fits the content:
        // really-a-png.jpg becomes product-2.png. The running number gives each case its own
        // target, so no result replaces another and the files can be counted at the end.
        const std::string target = files.joinPath({pictures, "product-" + std::to_string(++n)});
        const auto stored = files.importPicture(c.file, target, c.pdf);
        EXPECT_EQ(stored.refused, c.refused) << c.file;
        if (c.refused.empty()) {
            EXPECT_EQ(stored.path, target + c.extension) << c.file;
            EXPECT_EQ(QFile::permissions(QString::fromStdString(stored.path)) &
                          (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                      QFileDevice::Permissions());
        } else {
            EXPECT_TRUE(stored.path.empty()) << c.file;
        }
    }
    // A refusal for size also reports how large the file is.
    EXPECT_EQ(files.importPicture(inConfig("huge.jpg"), inConfig("images/x"), false).size,
              qint64(1) << 30);
    // Only the accepted files were written.
    EXPECT_EQ(QDir(QString::fromStdString(pictures)).entryList(QDir::Files).size(), 5);
    // Reading a FIFO by the plain commands fails at once instead of waiting for a writer.
    EXPECT_THAT(errorOf([&] { files.readFileBytes(inConfig("fifo.png")); }),
                HasSubstr("not a regular file"));
}

TEST_F(FileServiceTest, APhotoTooLargeToShowIsStoredScaledDown) {
    const std::string from = inConfig("big.jpg");
    {
        QFile file(QString::fromStdString(from));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpegOf(6000, 3000));
    }
    const auto stored = files.importPicture(from, inConfig("logo-1"), false);
    ASSERT_EQ(stored.refused, "");
    EXPECT_EQ(stored.path, inConfig("logo-1.jpg"));
    // The longer side comes down to 4096 and the shape is kept: 3000 × 4096 / 6000 = 2048.
    // QImageReader takes the size from the file's header without decoding the picture.
    EXPECT_EQ(QImageReader(QString::fromStdString(stored.path)).size(), QSize(4096, 2048));

    // A wide PNG is stored scaled and packed, never larger than the app shows.
    QImage wide(6000, 1500, QImage::Format_ARGB32);
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 0; x < wide.width(); ++x)
            wide.setPixel(x, y, qRgba(x % 256, y % 256, (x / 25) % 256, 255));
    const std::string png = inConfig("wide.png");
    ASSERT_TRUE(wide.save(QString::fromStdString(png), "PNG"));
    const auto packed = files.importPicture(png, inConfig("logo-2"), false);
    ASSERT_EQ(packed.refused, "");
    // 1500 × 4096 / 6000 = 1024. The stored file must also have fewer bytes than the source, which
    // fewer pixels alone do not ensure for a PNG.
    EXPECT_EQ(QImageReader(QString::fromStdString(packed.path)).size(), QSize(4096, 1024));
    EXPECT_LT(QFileInfo(QString::fromStdString(packed.path)).size(),
              QFileInfo(QString::fromStdString(png)).size());
}
