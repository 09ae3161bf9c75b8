#pragma once

#include <qcoro/qcorotask.h>

#include <vector>

#include "Journal.h"
#include "Modal.h"
#include "Periods.h"
#include "Records.h"

class QCheckBox;
class QComboBox;
namespace korvela::screens {
class DateField;
}
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

// Shows on `note` where the record stands exported and that a change goes as a correction;
// hides it for a record exported nowhere. Read off the window's thread.
QCoro::Task<> showJournalExported(shell::AppContext& context, QLabel* note,
                                  domain::JournalSource source, RecordId id);

// The books as journal entries for a bookkeeping product. The register below the form
// lists what was exported before, on any device. Each export writes what no export wrote
// yet and corrects what changed since, record by record, because the products take the
// same entries twice without a word and cannot undo an import.
class JournalExportDialog : public shell::Modal {
    Q_OBJECT

public:
    JournalExportDialog(shell::AppContext& context, QWidget* parent);

    // Shows the dialog for `range` and reads the register again.
    void openFor(const domain::DateRange& range);

private:
    // False when the register could not be read (the error line says so).
    QCoro::Task<bool> readRegister();
    QCoro::Task<> exportJournal();
    QCoro::Task<> removeRecord(RecordId id);
    void fillRegister();
    void showError(const QString& text);

    shell::AppContext& m_context;
    QComboBox* m_format;
    DateField* m_start;
    DateField* m_end;
    QCheckBox* m_pending;
    QCheckBox* m_stock;
    QCheckBox* m_split;
    QComboBox* m_correctionDay;
    QLabel* m_error;
    QProgressBar* m_progress;
    QTableWidget* m_register;
    QLabel* m_registerEmpty;
    QPushButton* m_export;
    std::vector<JournalExport> m_records;
};

// The one export dialog of `window`, made on first use.
void openJournalExport(shell::AppContext& context, QWidget* window, const domain::DateRange& range);

}  // namespace korvela::screens
