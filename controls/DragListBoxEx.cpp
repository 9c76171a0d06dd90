#include "DragListBoxEx.h"

#include "DrawHelpers.h"
#include "ExtTitleTip.h"
#include "LocalPaths.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

namespace clipwerk {

namespace {

constexpr ColorRef kSelectedBackground = 0x00FF00;
constexpr ColorRef kEvenBackground = 0xF5EADC;
constexpr ColorRef kOddBackground = 0xFFFFFF;
constexpr ColorRef kItemText = 0x000000;
constexpr int kExtentMargin = 5;
constexpr int kTipLeftOfMouse = 30;

class CDragListDelegate : public QStyledItemDelegate {
public:
    explicit CDragListDelegate(CDragListBoxEx* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_list->DrawItem(*painter, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(m_list->HorizontalExtent(), m_list->RowHeight());
    }

private:
    CDragListBoxEx* m_list;
};

} // namespace

CDragListBoxEx::CDragListBoxEx(QWidget* parent) : QListWidget(parent), m_tip(new CExtTitleTip(this))
{
    setItemDelegate(new CDragListDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setMouseTracking(true);
    setFont(QApplication::font());
    m_tip->CreateTip(viewport());
    connect(model(), &QAbstractItemModel::rowsMoved, this, [this] { emit ItemsChanged(); });
    UpdateHorizontalExtent();
}

CDragListBoxEx::~CDragListBoxEx() = default;

int CDragListBoxEx::InsertItem(int index, const QString& text)
{
    if (index < 0 || index > count()) {
        index = count();   // an index past the end appends, as -1 does
    }
    insertItem(index, text);
    GrowHorizontalExtent(text);
    emit ItemsChanged();
    return index;
}

int CDragListBoxEx::AddItem(const QString& text)
{
    addItem(text);
    GrowHorizontalExtent(text);
    emit ItemsChanged();
    return count() - 1;
}

int CDragListBoxEx::AddFile(const QString& path)
{
    return AddItem(path);
}

int CDragListBoxEx::DeleteSelected()
{
    const int selected = SelectedIndex();
    if (selected < 0) {
        return -1;
    }
    return DeleteItem(selected);
}

int CDragListBoxEx::DeleteItem(int index)
{
    if (index < 0 || index >= count()) {
        return count();
    }
    delete takeItem(index);
    // The selection stays at the same place, or moves to the new last item.
    if (index >= count()) {
        index = count() - 1;
    }
    if (index >= 0) {
        setCurrentRow(index);
    } else {
        clearSelection();
    }
    UpdateHorizontalExtent();
    emit ItemsChanged();
    return count();
}

void CDragListBoxEx::ResetItems()
{
    clear();
    UpdateHorizontalExtent();
    emit ItemsChanged();
}

void CDragListBoxEx::UpdateHorizontalExtent()
{
    const QFontMetrics metrics(font());
    int widest = 1;
    for (int i = 0; i < count(); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(item(i)->text()));
    }
    SetHorizontalExtent(widest + kExtentMargin);
}

void CDragListBoxEx::GrowHorizontalExtent(const QString& added)
{
    // Adding can only widen: the same result as measuring every item, without doing so
    // for each of thousands of files added one by one.
    const int width = std::max(1, QFontMetrics(font()).horizontalAdvance(added)) + kExtentMargin;
    SetHorizontalExtent(std::max(m_horizontalExtent, width));
}

void CDragListBoxEx::SetHorizontalExtent(int extent)
{
    if (extent == m_horizontalExtent) {
        return;
    }
    m_horizontalExtent = extent;
    // The delegate reports the new width; the view relays out and fits its scroll range.
    doItemsLayout();
    updateGeometries();
    viewport()->update();
}

QStringList CDragListBoxEx::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i) {
        items << item(i)->text();
    }
    return items;
}

QString CDragListBoxEx::ItemText(int index) const
{
    const QListWidgetItem* it = item(index);
    return it != nullptr ? it->text() : QString();
}

int CDragListBoxEx::SelectedIndex() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void CDragListBoxEx::SetAcceptFiles(bool accept)
{
    m_acceptFiles = accept;
}

int CDragListBoxEx::RowHeight() const
{
    return QFontMetrics(font()).height() + 2;
}

ColorRef CDragListBoxEx::ItemBackground(int index, bool selected)
{
    if (selected) {
        return kSelectedBackground;
    }
    return index % 2 == 0 ? kEvenBackground : kOddBackground;
}

void CDragListBoxEx::DrawItem(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid()) {
        return;
    }
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QRect r = option.rect;
    FillColorRect(painter, r, ItemBackground(index.row(), selected));
    DrawColorText(painter, index.data(Qt::DisplayRole).toString(), r,
                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kItemText);
    if (selected) {
        QRect focus = r;
        focus.setLeft(0);
        DrawInsetFocusRect(painter, focus, 1);
    }
}

void CDragListBoxEx::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton && (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) == 0) {
        const QPoint point = event->position().toPoint();
        const QModelIndex index = indexAt(point);
        const QRect itemRect = visualRect(index);
        if (!index.isValid()) {
            m_tip->HideTip();
        } else if (itemRect.contains(point)) {
            m_tip->HideTip();
            m_tip->ShowTip(itemRect, index.data(Qt::DisplayRole).toString(),
                           QPoint(point.x() - kTipLeftOfMouse, itemRect.top() + itemRect.height()));
        }
    }
    QListWidget::mouseMoveEvent(event);
}

bool CDragListBoxEx::IsFileDrop(const QDropEvent* event) const
{
    return event->source() == nullptr && event->mimeData() != nullptr && event->mimeData()->hasUrls();
}

void CDragListBoxEx::dragEnterEvent(QDragEnterEvent* event)
{
    if (IsFileDrop(event)) {
        if (m_acceptFiles) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    QListWidget::dragEnterEvent(event);
}

void CDragListBoxEx::dragMoveEvent(QDragMoveEvent* event)
{
    if (IsFileDrop(event)) {
        if (m_acceptFiles) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    QListWidget::dragMoveEvent(event);
}

void CDragListBoxEx::dropEvent(QDropEvent* event)
{
    if (IsFileDrop(event)) {
        if (!m_acceptFiles) {
            event->ignore();
            return;
        }
        // Every dropped file in the order given, whatever its type.
        for (const QUrl& url : event->mimeData()->urls()) {
            if (url.isLocalFile()) {
                AddFile(gui::LocalPathOf(url));
            }
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QListWidget::dropEvent(event);
}

} // namespace clipwerk
