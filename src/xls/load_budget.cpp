/*
 * Builds the TooLarge error each LoadBudget cap throws, naming the cap's count and what it counts.
 */
#include "xls/load_budget.h"

#include <string>

namespace xls {

void LoadBudget::Refuse(const char* what, size_t cap, Error::Detail detail)
{
    throw Error("the workbook holds more than " + std::to_string(cap) + " " + what +
                    ", beyond what a cut list can be",
                Error::Kind::TooLarge, detail);
}

}  // namespace xls
