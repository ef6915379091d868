/*
 * Turns an item's name into a complete SVG document held in memory. A constant table pairs names
 * with bare drawing elements, and the lookup wraps the chosen elements in one shared root that
 * sets the grid, stroke and line ends. Since the style lives in that root, a new icon needs only a
 * table row, and a change to the root restyles all the icons at once. Nothing is cached or changed
 * between calls.
 */
#include "app/MenuIcons.h"

namespace {

// Both pointers refer to string literals, which live as long as the program, so nothing here is
// owned or freed.
struct TIcon {
  const char* Item;
  // The elements carry no colour or width of their own and inherit them from the root. Attributes
  // use single quotes so that the C++ strings need no escapes.
  const char* Body;  // SVG elements, stroked
};

// Coordinates run from 0 to 24, and the stroke adds 0.9 on each side of a line: BatchMI reaches x
// = 11 + 12 = 23, so its ink ends at 23.9, just inside. In bnMainMenu, "M4 7h16" is a line from x
// 4 to 20 at y 7, repeated at 12 and 17. Long drawings are split into adjacent literals that join
// without a separator, so a blank before a break counts: without it, "M7 " and "14h10" would run
// together as "M714h10".
const TIcon kIcons[] = {
    {"bnMainMenu", "<path d='M4 7h16M4 12h16M4 17h16'/>"},
    {"OpenMI", "<path d='M3 7h6l2 2h10v10H3z'/>"},
    {"SaveMI",
     "<path d='M4 4h13l3 3v13H4z'/><path d='M8 4v5h8V4'/><rect x='8' y='13' width='8' "
     "height='7'/>"},
    {"PrintMI",
     "<path d='M7 9V3h10v6'/><rect x='3' y='9' width='18' height='8' rx='1'/><path d='M7 "
     "14h10v7H7z'/>"},
    {"QuitMI", "<path d='M14 4H5v16h9'/><path d='M10 12h11M17 8l4 4-4 4'/>"},
    {"UndoMI", "<path d='M9 5L4 10l5 5'/><path d='M4 10h10a6 6 0 0 1 0 12h-3'/>"},
    {"RedoMI", "<path d='M15 5l5 5-5 5'/><path d='M20 10H10a6 6 0 0 0 0 12h3'/>"},
    {"CopyMI", "<rect x='8' y='8' width='12' height='12' rx='1'/><path d='M16 8V4H4v12h4'/>"},
    {"PasteMI", "<path d='M9 4h6v3H9z'/><path d='M15 5h4v16H5V5h4'/>"},
    {"SplitViewMI", "<rect x='3' y='4' width='18' height='16' rx='1'/><path d='M12 2v20'/>"},
    {"SwapMI", "<path d='M4 8h14M14 4l4 4-4 4'/><path d='M20 16H6M10 12l-4 4 4 4'/>"},
    {"CombineMI", "<circle cx='9' cy='12' r='6'/><circle cx='15' cy='12' r='6'/>"},
    {"BatchMI", "<rect x='3' y='9' width='12' height='12'/><path d='M7 5h12v12M11 1h12v12'/>"},
    {"ScriptMI", "<path d='M8 7l-5 5 5 5M16 7l5 5-5 5M14 4l-4 16'/>"},
    {"AutoEnhanceMI", "<path d='M4 20L16 8M14 4v3M18 6h3M19 2l-2 2M12 2h0'/>"},
    {"ClearCanvasMI",
     "<rect x='3' y='4' width='18' height='16' rx='1'/><path d='M8 9l8 6M16 9l-8 6'/>"},
    {"EffectGalleryMI",
     "<rect x='3' y='3' width='8' height='8'/><rect x='13' y='3' width='8' height='8'/><rect x='3' "
     "y='13' width='8' height='8'/><rect x='13' y='13' width='8' height='8'/>"},
    {"HelpMI",
     "<circle cx='12' cy='12' r='9'/><path d='M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.4-1 1-1 1.7V15M12 "
     "18v.5'/>"},
    {"LanguageMI",
     "<circle cx='12' cy='12' r='9'/><path d='M3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18'/>"},
    {"InfoMI", "<circle cx='12' cy='12' r='9'/><path d='M12 11v6M12 7v.5'/>"},
    {"UpdateMI", "<path d='M20 12a8 8 0 1 1-3-6.2'/><path d='M20 3v5h-5'/>"},
    {"CoffeeMI",
     "<path d='M4 9h12v6a5 5 0 0 1-5 5H9a5 5 0 0 1-5-5z'/><path d='M16 11h2a2 2 0 0 1 0 4h-2M8 "
     "3v3M12 3v3'/>"},
    {"UIZoomMI", "<circle cx='10' cy='10' r='6'/><path d='M15 15l6 6M7 10h6M10 7v6'/>"},
    {"AdvancedMI",
     "<circle cx='12' cy='12' r='3'/><path d='M12 2v4M12 18v4M2 12h4M18 12h4M5 5l3 3M16 16l3 3M19 "
     "5l-3 3M8 16l-3 3'/>"},
    {"QuickStartMI", "<circle cx='12' cy='12' r='9'/><path d='M10 8l6 4-6 4z'/>"},
    // The tools column.
    {"Crop", "<path d='M6 2v16h16'/><path d='M2 6h16v16'/>"},
    {"Resize", "<rect x='3' y='11' width='10' height='10'/><path d='M13 3h8v8M21 3l-8 8'/>"},
    {"Rotation", "<path d='M20 12a8 8 0 1 1-3-6.2'/><path d='M20 3v5h-5'/>"},
    {"Text", "<path d='M5 5h14M12 5v15M9 20h6'/>"},
    {"Texture",
     "<rect x='3' y='3' width='18' height='18' rx='2'/><path d='M3 9h18M3 15h18M9 3v18M15 3v18'/>"},
    {"Frame",
     "<rect x='3' y='3' width='18' height='18'/><rect x='7' y='7' width='10' height='10'/>"},
    {"Enhance", "<path d='M4 20L16 8M14 4v3M18 6h3M19 2l-2 2M10 3l1 2M20 12l-2 1'/>"},
    {"Pipette", "<path d='M14 4l6 6M17 7l-10 10-4 1 1-4 10-10'/>"},
    // The main bar's zoom and theme.
    {"ZoomOut", "<circle cx='10' cy='10' r='6'/><path d='M15 15l6 6M7 10h6'/>"},
    {"Zoom100",
     "<rect x='3' y='5' width='18' height='14' rx='2'/><path d='M8 10v5M12 10v5M16 10v5'/>"},
    {"ZoomIn", "<circle cx='10' cy='10' r='6'/><path d='M15 15l6 6M7 10h6M10 7v6'/>"},
    {"Moon", "<path d='M20 14A8 8 0 1 1 10 4a6 6 0 0 0 10 10z'/>"},
    {"Sun",
     "<circle cx='12' cy='12' r='4'/><path d='M12 2v2M12 20v2M2 12h2M20 12h2M5 5l1.5 1.5M17.5 "
     "17.5L19 19M19 5l-1.5 1.5M6.5 17.5L5 19'/>"},
    // The category pictograms.
    {"PictoFavourites",
     "<path d='M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1L3.2 9.5l6.1-.9z'/>"},
    {"PictoSketch", "<path d='M4 20l4-1 11-11-3-3L5 16z'/><path d='M14 7l3 3'/>"},
    {"PictoPen", "<path d='M12 3l6 8-6 10-6-10z'/><path d='M12 11v4'/>"},
    {"PictoPainting", "<path d='M14 4l6 6-7 7-6-6z'/><path d='M7 11l-3 9 9-3'/>"},
    {"PictoPhotoLab",
     "<rect x='3' y='7' width='18' height='13' rx='2'/><circle cx='12' cy='13' r='4'/><path d='M8 "
     "7l2-3h4l2 3'/>"},
    {"PictoStylize", "<path d='M3 21l6-12 6 12z'/><rect x='13' y='3' width='8' height='8'/>"},
    {"PictoClassic",
     "<path d='M12 3a9 9 0 1 0 0 18c1.5 0 2-1 2-2s-1-2 0-3 3 0 4-1 3-2 3-4c0-4-4-8-9-8z'/><circle "
     "cx='7.5' cy='11' r='1'/><circle cx='10' cy='7' r='1'/><circle cx='15' cy='7' r='1'/>"},
};

}  // namespace

QByteArray MenuIconSvg(const QString& itemName) {
  // The fallback stays in place when no row matches, so an unknown or empty name still gives a
  // valid drawing.
  QByteArray body = "<circle cx='12' cy='12' r='2'/>";
  // The match is exact and case-sensitive: "OpenMI" is found, "openmi" is not. The loop doesn't
  // stop at a match, so if a name were entered twice the later row would win.
  for (const TIcon& i : kIcons)
    if (itemName == QLatin1String(i.Item)) body = i.Body;
  // The namespace lets the text stand alone as an SVG document, and the viewBox lets it scale to
  // any icon size. The round caps matter to the drawings: very short strokes such as "v.5" in
  // InfoMI show as dots because of them.
  return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' "
         "stroke='#D5D5D5' stroke-width='1.8' stroke-linecap='round' stroke-linejoin='round'>" +
         body + "</svg>";
}
