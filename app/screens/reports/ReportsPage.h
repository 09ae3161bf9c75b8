#pragma once

#include "LivePage.h"

#include <map>

#include <qcoro/qcorotask.h>

#include "Periods.h"

namespace korvela::screens {
class DateField;
}
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

// A report kind and a period, their figures previewed, written as PDF, Excel or CSV.
class ReportsPage : public LivePage {
    Q_OBJECT

public:
    ReportsPage(shell::AppContext& context, QWidget* parent = nullptr);

    // The range of the chosen period, as the outputs use it.
    domain::DateRange range() const;

protected:
    void refresh() override;
    void showEvent(QShowEvent* event) override;

private:
    void select(const QString& kind, const QString& preset);
    void render();
    QCoro::Task<> output(QString which);
    void writeCsv(const domain::DateRange& range);

    shell::AppContext& m_context;
    QString m_kind = QStringLiteral("monthly");
    QString m_preset = QStringLiteral("month");
    QString m_busy;  // "", "pdf", "excel" or "csv"
    std::map<QString, QPushButton*> m_kinds;
    std::map<QString, QPushButton*> m_presets;
    QWidget* m_custom;
    DateField* m_start;
    DateField* m_end;
    QLabel* m_heading;
    QLabel* m_figures[5];
    QLabel* m_counts[4];
    QVBoxLayout* m_months;
    QPushButton* m_excel;
    QPushButton* m_csv;
    QPushButton* m_pdf;
    QPushButton* m_journal;
};

}  // namespace korvela::screens
