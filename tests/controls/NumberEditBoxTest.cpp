#include "controls/NumberEditBox.h"

#include <QApplication>
#include <QClipboard>
#include <QVBoxLayout>
#include <QtTest>

using clipwerk::CNumberEditBox;

class NumberEditBoxTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_window = new QWidget;
        auto* layout = new QVBoxLayout(m_window);
        m_edit = new CNumberEditBox(m_window);
        m_next = new QLineEdit(m_window);
        layout->addWidget(m_edit);
        layout->addWidget(m_next);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_edit->setFocus();
        QTRY_VERIFY(m_edit->hasFocus());
    }

    void cleanup() { delete m_window; }

    void typingKeepsOnlyDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("digits") << "0123456789" << "0123456789";
        QTest::newRow("letters") << "1a2B3" << "123";
        QTest::newRow("signs and point") << "-4+5.6,7" << "4567";
        QTest::newRow("spaces") << " 8 9 " << "89";
        QTest::newRow("full-width digits") << QString::fromUtf8("１２3") << "3";
        QTest::newRow("japanese") << QString::fromUtf8("時5分") << "5";
    }

    void typingKeepsOnlyDigits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // One key press per character, as a keyboard or an input method in direct mode sends them.
        for (QChar c : typed) {
            const int key = c.unicode() < 0x80 ? QChar(c).toUpper().unicode() : int(Qt::Key_unknown);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(m_edit, &press);
        }
        QCOMPARE(m_edit->text(), shown);
    }

    void backspaceDeleteAndCursorKeysStillEdit()
    {
        QTest::keyClicks(m_edit, "1234");
        QTest::keyClick(m_edit, Qt::Key_Backspace);
        QCOMPARE(m_edit->text(), QString("123"));
        QTest::keyClick(m_edit, Qt::Key_Home);
        QTest::keyClick(m_edit, Qt::Key_Delete);
        QCOMPARE(m_edit->text(), QString("23"));
        QTest::keyClick(m_edit, Qt::Key_Right);
        QTest::keyClicks(m_edit, "9");
        QCOMPARE(m_edit->text(), QString("293"));
    }

    void tabMovesTheFocusOn()
    {
        QTest::keyClick(m_edit, Qt::Key_Tab);
        QTRY_VERIFY(m_next->hasFocus());
    }

    void pastingIsNotFiltered()
    {
        QGuiApplication::clipboard()->setText("1.5x");
        QTest::keyClick(m_edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m_edit->text(), QString("1.5x"));
    }

    void inputMethodIsOffWhileFocused()
    {
        QVERIFY(!m_edit->testAttribute(Qt::WA_InputMethodEnabled));
        m_next->setFocus();
        QTRY_VERIFY(m_next->hasFocus());
        m_edit->setFocus();
        QTRY_VERIFY(m_edit->hasFocus());
        QVERIFY(!m_edit->testAttribute(Qt::WA_InputMethodEnabled));
        // A read-only switch makes the line edit re-enable its input method; focus turns it off again.
        m_edit->setReadOnly(true);
        m_edit->setReadOnly(false);
        m_next->setFocus();
        m_edit->setFocus();
        QTRY_VERIFY(m_edit->hasFocus());
        QVERIFY(!m_edit->testAttribute(Qt::WA_InputMethodEnabled));
    }

    void committedInputMethodTextKeepsDigitsOnly()
    {
        QInputMethodEvent event;
        event.setCommitString(QString::fromUtf8("1時2"));
        QApplication::sendEvent(m_edit, &event);
        QCOMPARE(m_edit->text(), QString("12"));
    }

    void acceptedCharacters()
    {
        QVERIFY(CNumberEditBox::IsAcceptedChar(8));
        QVERIFY(CNumberEditBox::IsAcceptedChar(9));
        QVERIFY(CNumberEditBox::IsAcceptedChar(U'0'));
        QVERIFY(CNumberEditBox::IsAcceptedChar(U'9'));
        QVERIFY(!CNumberEditBox::IsAcceptedChar(U'/'));
        QVERIFY(!CNumberEditBox::IsAcceptedChar(U':'));
        QVERIFY(!CNumberEditBox::IsAcceptedChar(13));
        QVERIFY(!CNumberEditBox::IsAcceptedChar(U'\uFF10'));
    }

private:
    QWidget* m_window = nullptr;
    CNumberEditBox* m_edit = nullptr;
    QLineEdit* m_next = nullptr;
};

QTEST_MAIN(NumberEditBoxTest)
#include "NumberEditBoxTest.moc"
