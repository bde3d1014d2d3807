// Answering the modal dialogs a window test brings up (the window's
// questions, its file dialogs) from inside the dialog's own event loop, as
// a person would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Answers every modal dialog that comes up while it lives, from inside the
// dialog's own event loop, and keeps what each one said.
class ModalAnswers {
public:
    explicit ModalAnswers(std::function<void(QWidget*)> answer) : m_answer(std::move(answer)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // Marked on the dialog itself: the next one may come up at the
            // same address before this timer runs again.
            if (!w || w->property(kAnswered).toBool()) return;
            w->setProperty(kAnswered, true);
            auto* box = qobject_cast<QMessageBox*>(w);
            texts.push_back(box ? box->text().toStdString() : w->objectName().toStdString());
            m_answer(w);
        });
        m_timer.start(10);
    }
    std::vector<std::string> texts;

private:
    static constexpr const char* kAnswered = "testingSupportAnswered";
    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
};

// Clicks `button` of each message box; any other dialog is rejected.
inline std::function<void(QWidget*)> click(QMessageBox::StandardButton button) {
    return [button](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            QTest::mouseClick(box->button(button), Qt::LeftButton);
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->reject();
        }
    };
}

}  // namespace testing_support
