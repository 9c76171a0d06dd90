#include <QtTest>
class DragListBoxExTest : public QObject { Q_OBJECT };
QTEST_MAIN(DragListBoxExTest)
#include "DragListBoxExTest.moc"
