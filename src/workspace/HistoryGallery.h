#pragma once
// The history gallery strip: one thumbnail for every picture the undo history
// records, and pictures added from files, newest at the left. The gallery keeps the
// full pictures (no reduced copies) until it is reset; the history never releases a
// picture the gallery holds. Its context menu makes a picture the source or the result.
// Main thread only.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"

class IWorkspaceHost;
class QMenu;
class QTimer;
class TGalleryTooltip;

// Whether two pictures differ, judged on up to n pixels picked by a seeded xorshift.
bool ImagesDiffer(const gfx::Image& a, const gfx::Image& b, int n);

// Where the context menu opens for a pointer at p (window coordinates): above the
// pointer, kept inside the client area across and at most up to its top.
QPoint GalleryMenuPlace(QPoint p, QSize client, QSize menu);

// What the gallery needs of the main window beyond the workspace host.
struct TGalleryEnv {
  // The current vector output picture and its stamp.
  std::function<gfx::Image()> VectorOutputImage;
  std::function<int()> CurrentVectorStamp;
  // Reads an own or foreign SVG file into a picture (empty when it gives none).
  std::function<gfx::Image(const std::string& path)> LoadSvgFile;
  // The theme's colour map of a dark design colour.
  std::function<uint32_t(uint32_t)> ThemeColor;
  std::function<uint32_t(uint32_t)> ThemeGrey;
  // The script editor's window bounds while it shows (global coordinates), else empty.
  std::function<QRect()> ScriptEditorBounds;
  // The split view is on: the divider is re-centred after Set as Result.
  std::function<void()> SplitViewChanged;
  // Opens the combine tool with the picture as blend picture.
  std::function<void(const gfx::Image&)> ShowBlendDialog;
};

class TGalleryThumbnail;

class THistoryGallery {
 public:
  static constexpr int kThumbSize = 102;
  static constexpr int kThumbPitch = 106;

  // Thumbnails are made inside flow (FlowLayoutGallery).
  THistoryGallery(IWorkspaceHost& host, QWidget* flow, TGalleryEnv env = {});
  ~THistoryGallery();
  THistoryGallery(const THistoryGallery&) = delete;
  THistoryGallery& operator=(const THistoryGallery&) = delete;

  // The history's saved-event: the source (named after the source file) and the
  // display when they differ, else the display alone.
  void HistoryImageSaved(const gfx::Image& display, const gfx::Image& source, bool isSourceChange);
  void AddThumbnailToGallery(const gfx::Image& image, bool isSource, const std::string& fileName);
  bool GalleryHolds(const gfx::Image& image) const;
  int GalleryVectStamp(const gfx::Image& image) const;
  // The picture at index; an own SVG file that still exists is read again.
  gfx::Image GalleryResultImage(int index) const;
  void RefreshGalleryHints();
  // Forgets every picture and thumbnail.
  void Reset();

  // Thumbnails show and draw only while the strip is expanded.
  void SetExpanded(bool expanded);
  bool Expanded() const { return expanded_; }

  // The context menu's rows.
  void GallerySetAsSource(int index);
  void GallerySetAsResult(int index);
  // Opens the context menu for the thumbnail at index.
  void ShowContextMenu(int index, const QPoint& globalPos);
  QMenu* ContextMenu() const { return menu_; }
  int ContextMenuImageIndex() const { return contextIndex_; }

  // A thumbnail dragged to the canvas: the index while the drag lasts, -1 otherwise.
  int DraggedThumbnailIndex() const { return draggedIndex_; }
  void BeginThumbnailDrag(int index) { draggedIndex_ = index; }
  void EndThumbnailDrag() { draggedIndex_ = -1; }
  // The drop on the canvas: blends with the current result, or without one makes the
  // picture source and result.
  void GalleryDrop();

  int Count() const { return int(items_.size()); }
  const gfx::Image& Item(int index) const { return items_[size_t(index)]; }
  // The thumbnail controls in their order, newest first.
  std::vector<TGalleryThumbnail*> Thumbnails() const;
  QWidget* Flow() const { return flow_; }

  // The magnifier over a hovered thumbnail (the pointer at pos, 0..1 on each axis).
  void HoverThumbnail(TGalleryThumbnail* thumb, QPointF pos);
  void EndHover();
  QWidget* Magnifier() const;
  TGalleryTooltip* Tooltip() const;
  // Every 200 ms while the magnifier shows: it closes once the pointer has left the
  // thumbnail or lies over the script editor.
  void GalleryHoverTimerTimer();
  QTimer* HoverTimer() const { return hoverTimer_; }
  int MagnifierImageIndex() const { return popupIndex_; }
  QPointF MagnifyPos() const { return magnifyPos_; }

 private:
  void LayoutThumbnails();
  std::string TooltipText(const std::string& shortName, const gfx::Image& image) const;

  IWorkspaceHost& host_;
  QWidget* flow_;
  TGalleryEnv env_;
  bool expanded_ = false;
  // FGalleryItems, newest first, and the thumbnails in the same order.
  std::vector<gfx::Image> items_;
  std::vector<TGalleryThumbnail*> thumbs_;
  std::map<const TGalleryThumbnail*, std::string> shortNames_;
  std::map<uint64_t, std::string> svgFiles_;
  std::map<uint64_t, int> vectStamps_;
  QMenu* menu_ = nullptr;
  int contextIndex_ = -1;
  int draggedIndex_ = -1;
  QPointer<QWidget> popup_;  // a child of the window, which may go first
  QPointer<TGalleryTooltip> tooltip_;
  QPointer<QWidget> hoverContainer_;
  QTimer* hoverTimer_ = nullptr;
  int popupIndex_ = -1;
  QPointF magnifyPos_{0.5, 0.5};
};

// One thumbnail: the picture scaled into 102 x 102 with rounded corners; the source
// picture's thumbnail has a blue dot.
class TGalleryThumbnail : public QWidget {
 public:
  TGalleryThumbnail(QWidget* parent, THistoryGallery& gallery, bool isSource);
  int Index() const { return index_; }
  void SetIndex(int index) { index_ = index; }
  bool IsSource() const { return isSource_; }
  const QString& TagString() const { return tag_; }
  void SetTagString(const QString& text);
  uint32_t Fill = 0xFF111827;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  THistoryGallery& gallery_;
  int index_ = 0;
  bool isSource_;
  QString tag_;
};
