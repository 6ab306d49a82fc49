#include "xls/workbook.h"

#include "xls/biff_file.h"
#include "xls/biff_writer.h"
#include "xls/compound_file_writer.h"
#include "xls/csv_reader.h"
#include "xls/ods_reader.h"
#include "xls/sheet_data.h"
#include "xls/xlsx_reader.h"
#include "xls/zip_archive.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cmath>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace xls {

namespace {

[[noreturn]] void ThrowUnreadable(const std::string& name, const std::string& why,
                                  const char* what = "cannot read")
{
    throw Error(std::string(what) + " " + name + ": " + why, Error::Kind::Unreadable);
}

[[noreturn]] void ThrowTooLarge(const std::string& name, qint64 size)
{
    throw Error(name + " holds " + std::to_string(size) + " bytes, more than the " +
                    std::to_string(kMaxWorkbookFileSize) + " a cut list may take",
                Error::Kind::TooLarge);
}

// The whole file, read (not mapped: a file cut short by someone else while it is mapped would
// crash us). Only a regular file is read, so a device never fills memory and a pipe never
// blocks the window; and never more than kMaxWorkbookFileSize bytes, even from a file that
// grows while it is read.
QByteArray ReadWorkbookFile(const QString& path, const std::string& name)
{
    QFile file;
#ifdef Q_OS_UNIX
    // Opened without waiting (a pipe with no writer would block the open), then checked on the
    // open descriptor, so nothing can be swapped in between the check and the read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        ThrowUnreadable(name, std::strerror(errno), "cannot open");
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        ThrowUnreadable(name, std::strerror(code));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        ThrowUnreadable(name, S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
    }
    if (info.st_size > kMaxWorkbookFileSize) {
        ::close(fd);
        ThrowTooLarge(name, qint64(info.st_size));
    }
    // Back to blocking reads for the regular file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ThrowUnreadable(name, file.errorString().toStdString());
    }
#else
    const QFileInfo info(path);
    if (!info.exists())
        ThrowUnreadable(name, "no such file", "cannot open");
    if (!info.isFile())
        ThrowUnreadable(name, info.isDir() ? "it is a folder" : "it is not a regular file");
    if (info.size() > kMaxWorkbookFileSize)
        ThrowTooLarge(name, info.size());
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        ThrowUnreadable(name, file.errorString().toStdString(), "cannot open");
#endif
    const QByteArray bytes = file.read(kMaxWorkbookFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        ThrowUnreadable(name, file.errorString().toStdString());
    if (bytes.size() > kMaxWorkbookFileSize)
        ThrowTooLarge(name, bytes.size());
    return bytes;
}

}  // namespace

struct Workbook::Impl {
    std::vector<std::unique_ptr<SheetData>> sheets;
    std::shared_ptr<const std::vector<QString>> noSharedStrings =
        std::make_shared<const std::vector<QString>>();
};

Workbook::Workbook() : impl_(std::make_unique<Impl>()) {}
Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

Workbook Workbook::Open(const QString& path)
{
    const std::string name = "\"" + path.toStdString() + "\"";
    const QByteArray bytes = ReadWorkbookFile(path, name);
    try {
        return FromBytes(bytes);
    } catch (const Error& e) {
        throw Error(path.toStdString() + ": " + e.what(), e.kind());
    }
}

namespace {

bool LooksLikeCompoundFile(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
}

}  // namespace

Workbook Workbook::FromBytes(const QByteArray& bytes)
{
    // The format is told by the content, never by the file's name: a zip package (Office Open
    // XML or OpenDocument), an Excel file (a compound file, or the bare records of Excel 4.0 and
    // older, which the Excel reader refuses by name), else a text list.
    // One budget for the whole load: sheets, cells and text over every sheet together.
    LoadBudget budget;
    if (LooksLikeZip(bytes)) {
        ZipArchive zip(bytes);
        Workbook wb;
        if (IsOpenDocumentSpreadsheet(zip))
            wb.impl_->sheets = ReadOds(zip, budget);
        else if (IsOfficeOpenXml(zip))
            wb.impl_->sheets = ReadXlsx(zip, budget);
        else
            throw Error("a zip archive that holds no spreadsheet", Error::Kind::NotAWorkbook);
        return wb;
    }
    const ByteView view(bytes.constData(), size_t(bytes.size()));
    if (!LooksLikeCompoundFile(bytes) && !LooksLikeOldExcelFile(view)) {
        Workbook wb;
        wb.impl_->sheets.push_back(ReadCsv(bytes, budget));
        return wb;
    }
    Workbook wb;
    wb.impl_->sheets = ReadBiffFile(view, budget);
    return wb;
}

int Workbook::SheetCount() const { return int(impl_->sheets.size()); }

Worksheet& Workbook::Sheet(int position)
{
    return const_cast<Worksheet&>(std::as_const(*this).Sheet(position));
}

const Worksheet& Workbook::Sheet(int position) const
{
    if (position < 1 || position > SheetCount())
        throw Error("the workbook has no worksheet " + std::to_string(position) + " (it has " +
                    std::to_string(SheetCount()) + ")");
    return *impl_->sheets[size_t(position - 1)];
}

Worksheet& Workbook::AddSheet()
{
    // "Sheet" + its number, made unique against names read from a file.
    int n = SheetCount() + 1;
    auto taken = [this](const QString& name) {
        for (const auto& s : impl_->sheets)
            if (s->Name().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    while (taken(QStringLiteral("Sheet%1").arg(n)))
        ++n;
    impl_->sheets.push_back(
        std::make_unique<SheetData>(QStringLiteral("Sheet%1").arg(n), impl_->noSharedStrings));
    return *impl_->sheets.back();
}

Worksheet& Workbook::AddSheet(const QString& name)
{
    QString base = name;
    for (QChar& c : base)
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = u'_';
    base = base.left(31);
    auto taken = [this](const QString& wanted) {
        for (const auto& s : impl_->sheets)
            if (s->Name().compare(wanted, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString unique = base;
    for (int n = 2; taken(unique); ++n) {
        const QString suffix = QStringLiteral(" %1").arg(n);
        unique = base.left(31 - suffix.size()) + suffix;
    }
    impl_->sheets.push_back(std::make_unique<SheetData>(unique, impl_->noSharedStrings));
    return *impl_->sheets.back();
}

void Workbook::Save(const QString& path) const
{
    const std::string name = "\"" + path.toStdString() + "\"";
    if (impl_->sheets.empty())
        throw Error("cannot save " + name + ": a workbook needs a worksheet", Error::Kind::WriteFailed);
    const std::string bytes =
        WriteCompoundFile(QStringLiteral("Workbook"), WriteWorkbookStream(impl_->sheets));
    QSaveFile file(path);
    // Where no temporary file can be made beside the target (a folder the operator may not
    // write in, holding a file they may), the file is written in place.
    file.setDirectWriteFallback(true);
    auto fail = [&](const char* what) {
        const std::string why = file.errorString().toStdString();
        file.cancelWriting();
        throw Error(std::string(what) + " " + name + ": " + why, Error::Kind::WriteFailed);
    };
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot create");
    // The written bytes may wait in the device's buffer: only a flush that succeeds shows that
    // they all reached the disk. A commit after a failed flush would put an empty or cut-short
    // file in place of the old one.
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        fail("cannot write");
    if (!file.flush() || file.error() != QFileDevice::NoError)
        fail("cannot write");
    if (!file.commit())
        fail("cannot save");
}

int ColumnWidthPixels(double widthInCharacters)
{
    return int(std::nearbyint(widthInCharacters * 10));  // default rounding mode: ties to even
}

double ColumnWidthCharacters(int pixels) { return pixels / 10.0; }

}  // namespace xls
