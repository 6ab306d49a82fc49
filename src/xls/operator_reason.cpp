// Why a workbook could not be loaded, in the operator's words.

#include "xls/load_budget.h"
#include "xls/workbook.h"

namespace xls {

// The operator is told the limits in figures.
static_assert(kMaxLoadSheets == 4096 && kMaxLoadCells == 2'097'152 && kMaxLoadTextCharacters == 33'554'432,
              "the reasons below give the limits: change them with the limits");

// Picks one Spanish sentence for the operator. A specific detail wins over the general kind,
// because it names the limit crossed or the way out. Detail::None breaks out to the kind, and a
// kind that neither switch names ends in the generic sentence at the bottom.
QString ReasonForOperator(const Error& error)
{
    switch (error.detail()) {
    case Error::Detail::None:
        break;
    case Error::Detail::Markup:
        return QStringLiteral("El fichero es una página web o un documento XML, no una lista de cortes. "
                              "Ábralo con Excel o LibreOffice y guárdelo como libro de Excel (.xls, .xlsx) "
                              "o como texto .csv.");
    case Error::Detail::TooManySheets:
        return QStringLiteral("El libro tiene demasiadas hojas para ser una lista de cortes (más de 4.096).");
    // The figure uses the Spanish thousands separator: 2.097.152 is kMaxLoadCells, counted over
    // all sheets together because one budget serves the whole load. The advice to copy the list
    // alone into a new workbook is what brings a file under it.
    case Error::Detail::TooManyCells:
        return QStringLiteral("El libro tiene demasiadas celdas para ser una lista de cortes (más de "
                              "2.097.152 entre todas sus hojas). Copie la lista sola en un libro nuevo.");
    // "33 millones" rounds kMaxLoadTextCharacters (33,554,432) down, so the sentence stays true
    // while that limit holds.
    case Error::Detail::TooMuchText:
        return QStringLiteral("El libro tiene demasiado texto para ser una lista de cortes (más de 33 "
                              "millones de caracteres). Copie la lista sola en un libro nuevo.");
    // TooComplex and Inflates both tell the operator the file is damaged or was not made by a
    // spreadsheet, since neither case can be solved by saving in another format.
    case Error::Detail::TooComplex:
        return QStringLiteral("El fichero tiene una estructura demasiado compleja para ser una lista de "
                              "cortes: está dañado o no es un libro hecho por una hoja de cálculo.");
    case Error::Detail::Inflates:
        return QStringLiteral("El fichero se descomprime en más datos de los que puede tener una lista de "
                              "cortes: está dañado o no es un libro hecho por una hoja de cálculo.");
    }
    // Reached only for Detail::None. Each kind gives the cause in general terms and, where there
    // is one, what to save the file as instead.
    switch (error.kind()) {
    case Error::Kind::Damaged:
        return QStringLiteral("El fichero está dañado: no se puede leer como lista de cortes.");
    case Error::Kind::NotAWorkbook:
        return QStringLiteral("El fichero no es una lista de cortes que el programa pueda leer "
                              "(libro de Excel .xls, .xlsx, hoja .ods o texto .csv).");
    // Unsupported names Excel 97-2003 as the way out, while NotAWorkbook lists every format the
    // sentence says the program reads.
    case Error::Kind::Unsupported:
        return QStringLiteral("El libro es de un formato o una versión que el programa no lee. "
                              "Guárdelo como «Libro de Excel 97-2003 (.xls)».");
    case Error::Kind::Encrypted:
        return QStringLiteral("El libro está protegido con contraseña. Guárdelo sin contraseña.");
    case Error::Kind::TooLarge:
        return QStringLiteral("El fichero es demasiado grande para ser una lista de cortes.");
    case Error::Kind::Unreadable:
        return QStringLiteral("No se puede leer el fichero: no existe, no es un fichero normal "
                              "o no tiene permiso para leerlo.");
    case Error::Kind::WriteFailed:
        return QStringLiteral("No se puede escribir el fichero: el disco está lleno, la carpeta no admite "
                              "ficheros nuevos o no tiene permiso para escribir en ella.");
    }
    // Reached for a kind that neither switch names, so the function never ends without a value.
    return QStringLiteral("No se puede leer el fichero.");
}

}  // namespace xls
