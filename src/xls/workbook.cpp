#include "xls/workbook.h"

#include "xls/biff_reader.h"
#include "xls/biff_writer.h"
#include "xls/compound_file.h"
#include "xls/compound_file_writer.h"
#include "xls/csv_reader.h"
#include "xls/ods_reader.h"
#include "xls/sheet_data.h"
#include "xls/xlsx_reader.h"
#include "xls/zip_archive.h"

#include <QFile>
#include <QSaveFile>
#include <cmath>

namespace xls {

struct Workbook::Impl {
    std::vector<std::unique_ptr<SheetData>> sheets;
    std::shared_ptr<const std::vector<QString>> noSharedStrings =
        std::make_shared<const std::vector<QString>>();
};

Workbook::Workbook() : impl_(std::make_unique<Impl>()) {}
Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

Workbook Workbook::Open(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error("cannot open \"" + path.toStdString() + "\": " + file.errorString().toStdString(),
                    Error::Kind::Unreadable);
    // No cut list comes near this; a file chosen by mistake (a disk image, a video) is not read
    // into memory.
    constexpr qint64 kMaxFileBytes = qint64(256) << 20;
    if (file.size() > kMaxFileBytes)
        throw Error("\"" + path.toStdString() + "\" has " + std::to_string(file.size()) +
                        " bytes, beyond what a cut list can be",
                    Error::Kind::TooLarge);
    // Read, not mapped: a file cut short by someone else while it is mapped would crash us.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error("cannot read \"" + path.toStdString() + "\": " + file.errorString().toStdString(),
                    Error::Kind::Unreadable);
    try {
        return FromBytes(bytes);
    } catch (const Error& e) {
        throw Error(path.toStdString() + ": " + e.what(), e.kind());
    }
}

namespace {

bool LooksLikeCompoundFile(const QByteArray& bytes) {
    return bytes.startsWith(QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
}

// Excel 2.x to 4.0 wrote a worksheet as bare BIFF records, beginning with a BOF record
// (id 0x0009, 0x0209, 0x0409 or 0x0809).
bool LooksLikeBareBiff(const QByteArray& bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x09 &&
           (bytes[1] == 0x00 || bytes[1] == 0x02 || bytes[1] == 0x04 || bytes[1] == 0x08);
}

}  // namespace

Workbook Workbook::FromBytes(const QByteArray& bytes) {
    // The format is told by the content, never by the file's name: a zip package (Office Open
    // XML or OpenDocument), a compound file (Excel 97-2003), else a text list.
    if (LooksLikeZip(bytes)) {
        ZipArchive zip(bytes);
        Workbook wb;
        if (IsOpenDocumentSpreadsheet(zip))
            wb.impl_->sheets = ReadOds(zip);
        else if (IsOfficeOpenXml(zip))
            wb.impl_->sheets = ReadXlsx(zip);
        else
            throw Error("a zip archive that holds no spreadsheet", Error::Kind::NotAWorkbook);
        return wb;
    }
    if (!LooksLikeCompoundFile(bytes)) {
        if (LooksLikeBareBiff(bytes))
            throw Error("libro de Excel 4.0 o anterior", Error::Kind::Unsupported);
        Workbook wb;
        wb.impl_->sheets.push_back(ReadCsv(bytes));
        return wb;
    }
    const CompoundFile cfb(ByteView(bytes.constData(), size_t(bytes.size())));
    const std::optional<StreamBytes> stream = cfb.ReadRootStream(QStringLiteral("Workbook"));
    if (!stream) {
        if (cfb.ReadRootStream(QStringLiteral("Book")))
            throw Error("BIFF5 or older workbooks are not supported (Excel 5.0/95 \"Book\" stream)");
        throw Error("not an Excel workbook: the compound file has no \"Workbook\" stream");
    }
    Workbook wb;
    wb.impl_->sheets = ReadWorkbookStream(stream->Bytes());
    return wb;
}

int Workbook::SheetCount() const { return int(impl_->sheets.size()); }

Worksheet& Workbook::Sheet(int position) {
    return const_cast<Worksheet&>(std::as_const(*this).Sheet(position));
}

const Worksheet& Workbook::Sheet(int position) const {
    if (position < 1 || position > SheetCount())
        throw Error("the workbook has no worksheet " + std::to_string(position) + " (it has " +
                    std::to_string(SheetCount()) + ")");
    return *impl_->sheets[size_t(position - 1)];
}

Worksheet& Workbook::AddSheet() {
    // "Sheet" + its number, made unique against names read from a file.
    int n = SheetCount() + 1;
    auto taken = [this](const QString& name) {
        for (const auto& s : impl_->sheets)
            if (s->Name().compare(name, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    while (taken(QStringLiteral("Sheet%1").arg(n))) ++n;
    impl_->sheets.push_back(
        std::make_unique<SheetData>(QStringLiteral("Sheet%1").arg(n), impl_->noSharedStrings));
    return *impl_->sheets.back();
}

void Workbook::Save(const QString& path) const {
    if (impl_->sheets.empty())
        throw Error("cannot save \"" + path.toStdString() + "\": a workbook needs a worksheet");
    const std::string bytes = WriteCompoundFile(QStringLiteral("Workbook"), WriteWorkbookStream(impl_->sheets));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error("cannot create \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        throw Error("cannot write \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    if (!file.commit())
        throw Error("cannot save \"" + path.toStdString() + "\": " + file.errorString().toStdString());
}

int ColumnWidthPixels(double widthInCharacters) {
    return int(std::nearbyint(widthInCharacters * 10));  // default rounding mode: ties to even
}

}  // namespace xls
