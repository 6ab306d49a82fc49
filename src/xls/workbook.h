#pragma once
// Excel 97-2003 workbooks (BIFF8 in a compound file): what the cut list reads and writes.
// Reading takes every cell of the first worksheet with its value and format, and each column's
// width; writing makes workbooks of text and number cells, with column widths, that Excel,
// LibreOffice and xlrd open.

#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

namespace xls {

// Every failure to read or write a workbook, with a description of what and where (for logs
// and integrators), a kind (for the operator's message, which must not speak of records) and,
// where the kind alone would leave the operator guessing, a detail.
class Error : public std::runtime_error {
public:
    enum class Kind {
        Damaged,       // the file is a workbook of a known format but its content is broken
        NotAWorkbook,  // no format the cut list reads
        Unsupported,   // a known format or version the cut list does not read
        Encrypted,     // protected by a password
        TooLarge,      // beyond what a cut list can be
        Unreadable,    // missing, not a regular file, no permission, read error
        WriteFailed,   // a save that could not be completed
    };
    enum class Detail {
        None,
        Markup,         // NotAWorkbook: a web page or an XML document (text that begins with a tag)
        TooManySheets,  // TooLarge: more sheets than a load takes
        TooManyCells,   // TooLarge: more cells than a load takes, over all sheets
        TooMuchText,    // TooLarge: more characters of text than a load takes
        TooComplex,     // TooLarge: elements nested too deep, too many parts or relationships
        Inflates,       // TooLarge: packed parts that unpack to more than a load takes
    };
    explicit Error(const std::string& what, Kind kind = Kind::Damaged, Detail detail = Detail::None)
        : std::runtime_error(what), kind_(kind), detail_(detail)
    {}
    Kind kind() const { return kind_; }
    Detail detail() const { return detail_; }

private:
    Kind kind_;
    Detail detail_;
};

// Why a workbook could not be loaded (or saved), in the operator's words: one Spanish sentence
// or two for every kind and detail, never a word about records, parts or XML.
QString ReasonForOperator(const Error& error);

// The largest workbook file read: far above any cut list (a full Excel 97-2003 sheet of short
// texts is a few megabytes), and small enough that reading it cannot exhaust memory.
constexpr qint64 kMaxWorkbookFileSize = 64 * 1024 * 1024;

struct CellValue {
    enum class Type { Empty, Text, Number, Boolean, Date, Error };
    Type type = Type::Empty;
    QString text;          // Type::Text
    double number = 0;     // Type::Number, Type::Date (the serial day number, DATEMODE applied)
    bool boolean = false;  // Type::Boolean
    int errorCode = 0;     // Type::Error (BIFF error code)
};

class Worksheet {
public:
    virtual ~Worksheet() = default;
    virtual QString Name() const = 0;
    // Row and column counted from 1 (row 1, column 1 is A1). Throws Error beyond 65,536 rows
    // or 256 columns.
    virtual CellValue Cell(int row, int column) const = 0;
    // The cell's value as text: text as stored; a number in general format (up to 15
    // significant digits, the system's decimal separator); a date as the system's date and
    // time text; a boolean as the system's boolean text; empty text for an empty cell.
    virtual QString CellText(int row, int column) const = 0;
    virtual void SetText(int row, int column, const QString& text) = 0;
    // A number cell in general format (a spreadsheet sums it; it reads back as CellText gives it).
    virtual void SetNumber(int row, int column, double value) = 0;
    // A date and time cell: `serial` days since 30 December 1899 (the 1900 date system), shown
    // in the built-in date and time format.
    virtual void SetDate(int row, int column, double serial) = 0;
    // The column's width in characters (Excel's unit, fractional).
    virtual double ColumnWidth(int column) const = 0;
    // Sets the column's width in characters, kept in 1/256 of a character (rounded, at most
    // 65535/256). Throws Error beyond 256 columns.
    virtual void SetColumnWidth(int column, double widthInCharacters) = 0;
};

class Workbook {
public:
    Workbook();  // empty: no worksheets
    ~Workbook();
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;

    // Reads a workbook file: a regular file of at most kMaxWorkbookFileSize bytes (anything
    // else is Kind::Unreadable or Kind::TooLarge). Throws Error.
    static Workbook Open(const QString& path);
    // Reads a workbook from bytes (fuzzing, tests). Throws Error.
    static Workbook FromBytes(const QByteArray& bytes);

    int SheetCount() const;
    // Worksheets by position, 1 = first. Throws Error when there is no such sheet.
    Worksheet& Sheet(int position);
    const Worksheet& Sheet(int position) const;
    // Adds a worksheet named "Sheet" + its number and returns it.
    Worksheet& AddSheet();
    // Adds a worksheet named `name` (cut to the format's 31 characters, the characters it refuses
    // ([]:*?/\) replaced by "_"); a name taken already gets " 2", " 3"... after it.
    Worksheet& AddSheet(const QString& name);

    // Writes the workbook as Excel 97-2003. The file is written beside the target under a
    // temporary name and renamed over it only once every byte is written and flushed, so a
    // failure (a full disk) leaves the old file as it was. Where the folder takes no temporary
    // file the target is written in place. Throws Error of Kind::WriteFailed.
    void Save(const QString& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Pixel width of a list column made from a worksheet column: width in characters x 10,
// rounded to the nearest integer, ties to even.
int ColumnWidthPixels(double widthInCharacters);
// The worksheet width of a list column of `pixels`: pixels / 10 characters, which a save keeps
// closely enough for ColumnWidthPixels to give the same pixels back (up to 2560 pixels).
double ColumnWidthCharacters(int pixels);

}  // namespace xls
