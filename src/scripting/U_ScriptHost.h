#pragma once
// What a script run needs of the main window and of the tools above this layer. The
// main window (or a batch run) installs an implementation for the run. Settings calls
// are made on the main thread (the engine hands them there and waits); the vector and
// tool calls on the run's own thread. The defaults stand for "no main window": the
// displayed picture and the erase-background switch go to the effect host when one is
// installed, everything else does nothing.
#include <cstdint>
#include <string>

#include "effects/stylize/U_Truchet.h"
#include "platform/gfx/Image.h"

class IScriptHost {
 public:
  virtual ~IScriptHost() = default;

  // --- main thread ---
  // Makes the picture the displayed one, sizes the canvas to it and centres it.
  virtual void ShowPicture(const gfx::Image& picture);
  virtual bool EraseBackground() const;
  virtual void SetEraseBackground(bool on) { (void)on; }
  // The colour is given only when on.
  virtual void SetContour(bool on, uint32_t color) { (void)on, (void)color; }
  virtual void SetSvgMode(bool pathsOnly, uint32_t color, float width) {
    (void)pathsOnly, (void)color, (void)width;
  }
  virtual void SetSvgAntiAlias(bool on) { (void)on; }
  // Clears the loaded LUT; the file is read when the LUT effect next runs.
  virtual void SetLutFile(const std::string& path) { (void)path; }
  // False when there is no built-in table of that name.
  virtual bool LoadEmbeddedLut(const std::string& name) { return (void)name, false; }
  virtual void InitEmbeddedLuts() {}
  // Empty path: the built-in reference picture. False when the picture cannot be read.
  virtual bool LoadPaletteReference(const std::string& path) { return path.empty(); }
  virtual void StoreTruchetTile(const TTruchetTileSet& tile) { (void)tile; }

  // --- the run's thread: the vector result beside the raster picture ---
  virtual bool IsVectorOutputImage(const gfx::Image& picture) const { return (void)picture, false; }
  virtual bool VectorHasRegions() const { return false; }
  virtual void SetVectorOutputImage(const gfx::Image& picture) { (void)picture; }
  virtual int32_t VectorBaseStamp() const { return 0; }
  virtual bool BlendVectorGenerations(int32_t stamp, float opacity, bool multiply) {
    return (void)stamp, (void)opacity, (void)multiply, false;
  }
  // When picture is the vector output: the vector result redrawn at w x h (which then
  // becomes the vector output); otherwise empty.
  virtual gfx::Image ResizeVectorizeResult(const gfx::Image& picture, int w, int h) {
    return (void)picture, (void)w, (void)h, gfx::Image();
  }

  // --- the run's thread: tools of higher layers; empty when not available ---
  virtual gfx::Image ApplyTexture(const gfx::Image& picture, const gfx::Image& texture,
                                  int strength, float scale) {
    return (void)picture, (void)texture, (void)strength, (void)scale, gfx::Image();
  }
  virtual gfx::Image RenderBrushstrokesFrame(const gfx::Image& picture,
                                             const gfx::Image& brushSheet, uint32_t color,
                                             int width, int brushSize) {
    return (void)picture, (void)brushSheet, (void)color, (void)width, (void)brushSize, gfx::Image();
  }
};
