/*
 * Declares a modal dialog whose two coroutines save and remove expense categories.
 */
#pragma once

#include <optional>

#include <qcoro/qcorotask.h>

#include "Modal.h"
#include "Records.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

// The expense categories: list in id order, add, rename, change kind, delete.
class CategoryManagerDialog : public shell::Modal {
    Q_OBJECT

public:
    CategoryManagerDialog(shell::AppContext& context, QWidget* parent);
    void opening() override;

private:
    void render();
    void resetForm();
    QCoro::Task<> save();
    // Takes the category by value, because a Task that suspends could outlive an object its caller
    // passed by reference.
    QCoro::Task<> remove(ExpenseCategory category);

    // Held by reference, so the context has to outlive the dialog.
    shell::AppContext& m_context;
    std::optional<RecordId> m_editing;
    QVBoxLayout* m_list;
    QLabel* m_formTitle;
    QLineEdit* m_name;
    QComboBox* m_kind;
    QPushButton* m_submit;
    QPushButton* m_cancelEdit;
    QLabel* m_message;
};

}  // namespace korvela::screens
