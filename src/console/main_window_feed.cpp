// The plant feed's problem for the operator. The feed itself follows the run's state; the window
// only says when the plant is not getting it.

#include "widgets/dialogs.h"
#include "console/main_window.h"

#include <QLabel>

namespace console {

void MainWindow::ShowPlantFeedProblem(const QString& problem)
{
    if (problem == plantFeedProblem_)
        return;
    const bool firstOfItsKind = plantFeedProblem_.isEmpty();
    plantFeedProblem_ = problem;
    if (problem.isEmpty()) {
        lblRedPlanta->hide();
        return;
    }
    lblRedPlanta->setText(QStringLiteral("Red de planta: ") + problem);
    lblRedPlanta->show();
    lblRedPlanta->raise();
    // Said once while the problem lasts: the feed retries on its own, and the machine measures on.
    if (firstOfItsKind)
        CurrentDialogs().ShowNotice(
            QStringLiteral("Red de planta: %1\nLa medición sigue y las piezas se guardan en el registro "
                           "de producción; se enviarán cuando el servidor las acepte.")
                .arg(problem),
            this);
}

}  // namespace console
