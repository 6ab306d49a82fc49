// Hostile inputs kept under tests/data/xls: found by fuzzing the reader (none of them crashed it;
// an input that ever does goes there too). Each must read or fail with an error, never crash,
// and the ones listed here must fail for the reason given.

#include "xls/sheet_data.h"
#include "xls/workbook.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <gtest/gtest.h>

namespace {

// The expected outcome for each file name: either a fragment that the error message must contain,
// or nullptr for a file that must read. A file that is not listed gets an empty fragment from
// value() below, so it may read or fail with any message.
const QHash<QString, const char*> kReasons = {
    {QStringLiteral("cell_beyond_column_iv.xls"), "beyond the 256 columns"},
    {QStringLiteral("difat_count_beyond_file.xls"), "DIFAT sectors in a file of 1 sectors"},
    {QStringLiteral("directory_chain_loop.xls"), "directory chain loops"},
    {QStringLiteral("directory_entry_missing.xls"), "does not exist"},
    {QStringLiteral("fat_in_short_last_sector.xls"), "FAT entry"},
    {QStringLiteral("fat_sector_outside_file.xls"), "outside the file"},
    {QStringLiteral("format_record_too_short.xls"), "FORMAT number"},
    {QStringLiteral("labelsst_index_out_of_range.xls"), "LABELSST refers to shared string"},
    {QStringLiteral("mini_sector_shift_not_6.xls"), "mini sector shift 600"},
    {QStringLiteral("rk_record_too_short.xls"), "RK value"},
    {QStringLiteral("string_record_past_its_continues.xls"), "runs past its CONTINUE records"},
    {QStringLiteral("damaged_but_readable.xls"), nullptr},
};

TEST(RegressionFiles, ReadOrFailCleanly)
{
    const QDir dir(QStringLiteral(CORVALEN_TEST_DATA_DIR "/xls"));
    const QStringList files = dir.entryList(QDir::Files);
    // This only counts files: the folder must hold at least as many files as are listed, which
    // catches a lost fixture unless another file takes its place.
    ASSERT_GE(files.size(), kReasons.size());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const char* reason = kReasons.value(name, "");
        try {
            const xls::Workbook book = xls::Workbook::FromBytes(f.readAll());
            EXPECT_TRUE(reason == nullptr || *reason == 0) << "read, though it should fail: " << reason;
            if (book.SheetCount() == 0)
                continue;
            // Row and column counts live on SheetData, not Worksheet, and ColumnCount takes a
            // zero-based row while CellText is one-based; building every cell's text exercises
            // formatting too.
            const auto& sheet = dynamic_cast<const xls::SheetData&>(book.Sheet(1));
            for (int r = 1; r <= sheet.RowCount(); ++r)
                for (int c = 1; c <= sheet.ColumnCount(r - 1); ++c)
                    sheet.CellText(r, c);
        } catch (const xls::Error& e) {
            // An empty fragment matches any message, since searching for an empty string finds it
            // at position 0.
            ASSERT_NE(reason, nullptr) << "fails, though it should read: " << e.what();
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
