// CSpotListBox: one of the palette's two lists, drawn line by line from the
// spot table, with dragging of records within and between the lists.
//
// A line carries no data: line i always stands for record i of the list
// the control shows (spotListNth at the moment of drawing or acting). The
// palette's line operations, which the table calls, keep the lines equal in
// number to the records.
//
// The drag protocol is the classic drag list's: a press on a line and a
// move past the platform's drag distance asks BeginDrag; once it agrees,
// each move is Dragging, the release is Dropped with the list's current
// line, and Escape cancels (CancelDrag). All points are screen points.
//
// The list knows nothing of the window it stands in. What concerns the
// palette as a whole (the one selection both lists share, the lists'
// heights, the undo history) it leaves to its parent through the signals
// below and the step runner; the parent connects them and names the list
// across from it (SetOther), onto which records are dropped.
//
// The bottom list (the process list) is this class; the top list is
// CSeparationListBox.
#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <functional>

#include "table/spot_color.h"

class QPainter;

class CSpotListBox : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Every line is this many pixels high.
    static constexpr int kLineHeight = 16;

    // Runs `op`, one of the operator's changes to the table, as one step of
    // the undo history.
    using StepRunner = std::function<void(const std::function<void()>& op)>;

    // A list of `list`'s records, control `id` of `parent`.
    CSpotListBox(SpotList_t* list, int id, QWidget* parent);

    int Id() const { return m_nId; }
    SpotList_t* List() const { return m_pList; }
    // The list across from this one, where a drag may also drop; null:
    // none.
    CSpotListBox* Other() const { return m_pOther; }
    void SetOther(CSpotListBox* other) { m_pOther = other; }
    // What a drop, a double-click or a release runs as one step; unset, the
    // change runs as it stands, outside any step.
    void SetStepRunner(StepRunner run) { m_runStep = std::move(run); }

    // ---- Lines ----
    int GetCount() const { return m_nCount; }
    // A blank line at `index`; outside 0 .. count-1 it is appended.
    void InsertLine(int index);
    // Deletes line `index`; outside 0 .. count-1 the last one; an empty
    // list is left alone.
    void DeleteLine(int index);
    // Removes every line, then appends one per record of the list shown.
    void Rebuild();
    // While held, inserted and deleted lines leave the scroll range as it
    // was; the release sets it once (a scan adds thousands of lines, and
    // each new range is a signal and a posted event).
    void HoldScrollRange(bool hold);
    // The first line in view.
    int GetTopIndex() const;
    // The current (selected) line, -1 none; SetCurSel(-1) deselects.
    int GetCurSel() const { return m_nCurSel; }
    void SetCurSel(int index);
    // The line's rectangle in the viewport's coordinates.
    QRect LineRect(int index) const;
    // Scrolls as little as needed for line `index` to be wholly in view.
    void EnsureVisible(int index);

    // ---- Dragging ----
    virtual bool BeginDrag(QPoint screen);
    // True: a drop here would move something (the move cursor).
    virtual bool Dragging(QPoint screen);
    virtual void CancelDrag(QPoint screen);
    virtual void Dropped(int source, QPoint screen);
    // Moves the insertion mark to line `index` (-1: none).
    void DrawInsert(int index);
    int InsertMark() const { return m_nInsertMark; }
    // The line under a screen point, scrolling when the point is just above
    // or below the lines; the count itself for the 16 pixels below the last
    // line (append); -1 elsewhere.
    int ItemFromPoint(QPoint screen);
    // (y - top) / 16 + the first line in view, over the list's whole window
    // (wholeWindow) or its lines' area; -1 outside that rectangle. Not
    // compared with the count.
    int LineFromPoint(QPoint screen, bool wholeWindow) const;
    bool IsDragging() const { return m_bDragging; }

signals:
    // The user made another line current (a click, the arrow keys); the
    // line is GetCurSel().
    void CurrentLineChanged();
    // Lines were inserted, deleted or rebuilt; the current line has followed
    // the line it stood on, or gone with it.
    void LinesChanged();
    // What the list is doing (a drop, a record sent to the other list; in
    // the top list also an edit opened, an overprint flipped) ends the
    // palette's selection, in both lists.
    void ClearSelectionRequested();
    // A drop that moved nothing makes `line` of this list the selection.
    void SelectLineRequested(int line);

protected:
    // Draws line `index` in `line` (viewport coordinates).
    virtual void DrawItem(QPainter& painter, int index, const QRect& line, bool selected);
    // Whatever draws over all lines once they are drawn.
    virtual void DrawOverLines(QPainter& painter);
    // A double-click at a viewport point: the record under it goes to the
    // other list.
    virtual void DoubleClicked(QPoint pos);
    // The button was released at a viewport point without a drag.
    virtual void Released(QPoint pos);

    // The swatch of `rec` in S (moved a pixel right, black right and bottom
    // edges), and its name beside it; answers the name's rectangle.
    QRect DrawSwatchAndName(QPainter& painter, const SpotColor_t& rec, QRect swatch,
                            const QRect& line);
    // The swatch's place S in the line rectangle R shrunk by a pixel.
    static QRect SwatchRect(const QRect& r);
    // The selected line's 1-pixel black frame on R.
    static void DrawSelectionFrame(QPainter& painter, const QRect& r);
    // Makes `line` current after a press or a key, and says so.
    void SelectFromClick(int line);
    // The lines have been inserted, deleted or rebuilt: says so
    // (LinesChanged).
    virtual void NoteLinesChanged();
    // Runs `op` through the step runner.
    void RunStep(const std::function<void()>& op);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A name cut short shows whole in a tooltip.
    bool viewportEvent(QEvent* event) override;
    // The room the name of line `index` has, in viewport pixels from the
    // swatch on (the top list's value columns cut it short).
    virtual int NameRight(int index) const;

    SpotList_t* m_pList;
    int m_nId;
    int m_nInsertMark = -1;

private:
    void UpdateScrollRange();
    // The scroll range after a line came or went, unless it is held.
    void LineCountChanged();
    // The band of the insertion mark at line `index`.
    QRect InsertionBand(int index) const;
    void DrawInsertionMark(QPainter& painter, int index);

    CSpotListBox* m_pOther = nullptr;
    StepRunner m_runStep;
    int m_nCount = 0;
    bool m_bRangeHeld = false;
    bool m_bRangeStale = false;
    int m_nCurSel = -1;
    bool m_bPressed = false;
    bool m_bDragging = false;
    QPoint m_ptPress;  // screen point of the press
};
