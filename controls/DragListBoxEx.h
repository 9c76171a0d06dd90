#pragma once

#include "core/ColorRef.h"

#include <QListWidget>
#include <QStringList>

class QStyleOptionViewItem;

namespace clipwerk {

class CExtTitleTip;

// The file list of the connection panels: items in rows of alternating colour, reordered
// by dragging, files dropped on it appended in the order given, a horizontal scroll range
// fitted to the widest item, and a tip with the whole text of the item under the mouse.
class CDragListBoxEx : public QListWidget {
    Q_OBJECT
public:
    explicit CDragListBoxEx(QWidget* parent = nullptr);
    ~CDragListBoxEx() override;

    // Each returns as the list box operations do; every change ends with UpdateHorizontalExtent.
    virtual int InsertItem(int index, const QString& text);   // the new item's index
    virtual int DeleteSelected();                             // -1 when nothing is selected
    virtual int DeleteItem(int index);                        // the remaining count
    virtual void ResetItems();
    virtual int AddItem(const QString& text);                 // the new item's index
    virtual int AddFile(const QString& path);
    virtual void UpdateHorizontalExtent();

    int HorizontalExtent() const { return m_horizontalExtent; }
    QStringList Items() const;
    QString ItemText(int index) const;
    int SelectedIndex() const;

    // Whether files dropped from outside land in the list (on by default). Off, they go on
    // to the widget below, as the connection panels want.
    void SetAcceptFiles(bool accept);
    bool AcceptsFiles() const { return m_acceptFiles; }

    CExtTitleTip& Tip() { return *m_tip; }
    int RowHeight() const;

    // Background of a row: green when selected, else light blue on even rows, white on odd.
    static ColorRef ItemBackground(int index, bool selected);

    // Draws one item; called by the list's item delegate.
    virtual void DrawItem(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

signals:
    // Items were added, removed or reordered.
    void ItemsChanged();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool IsFileDrop(const QDropEvent* event) const;
    void GrowHorizontalExtent(const QString& added);
    void SetHorizontalExtent(int extent);

    CExtTitleTip* m_tip;
    int m_horizontalExtent = -1;   // set by the constructor
    bool m_acceptFiles = true;
};

} // namespace clipwerk
