#include "xls/workbook.h"

#include "xls/biff_file.h"
#include "xls/biff_writer.h"
#include "xls/compound_file_writer.h"
#include "xls/sheet_data.h"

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
        throw Error("cannot open \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    // Read, not mapped: a file cut short by someone else while it is mapped would crash us.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error("cannot read \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    try {
        return FromBytes(bytes);
    } catch (const Error& e) {
        throw Error(path.toStdString() + ": " + e.what(), e.kind());
    }
}

Workbook Workbook::FromBytes(const QByteArray& bytes) {
    Workbook wb;
    wb.impl_->sheets = ReadBiffFile(ByteView(bytes.constData(), size_t(bytes.size())));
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
