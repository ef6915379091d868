#pragma once
// What a script run needs of the main window and of the tools above this layer. The
// main window (or a batch run) installs an implementation for the run. Settings calls
// are made on the main thread (the engine hands them there and waits); the vector and
// tool calls on the run's own thread. The defaults stand for "no main window": the
// displayed picture and the erase-background switch go to the effect host when one is
// installed, everything else does nothing.
#include <cstdint>
#include <string>

#include "effects/stylize/Truchet.h"
#include "platform/gfx/Image.h"

class IScriptHost {
 public:
  virtual ~IScriptHost() = default;

  // --- main thread ---
  // Makes the picture the displayed one, sizes the canvas to it and centres it.
  virtual void ShowPicture(const gfx::Image& picture);
  virtual bool EraseBackground() const;
  virtual void SetEraseBackground(bool /*on*/) {}
  // The colour is given only when on.
  virtual void SetContour(bool /*on*/, uint32_t /*color*/) {}
  virtual void SetSvgMode(bool /*pathsOnly*/, uint32_t /*color*/, float /*width*/) {}
  virtual void SetSvgAntiAlias(bool /*on*/) {}
  // Clears the loaded LUT; the file is read when the LUT effect next runs.
  virtual void SetLutFile(const std::string& /*path*/) {}
  // False when there is no built-in table of that name.
  virtual bool LoadEmbeddedLut(const std::string& /*name*/) { return false; }
  virtual void InitEmbeddedLuts() {}
  // Empty path: the built-in reference picture. False when the picture cannot be read.
  virtual bool LoadPaletteReference(const std::string& path) { return path.empty(); }
  virtual void StoreTruchetTile(const TTruchetTileSet& /*tile*/) {}

  // --- the run's thread: the vector result beside the raster picture ---
  virtual bool IsVectorOutputImage(const gfx::Image& /*picture*/) const { return false; }
  virtual bool VectorHasRegions() const { return false; }
  virtual void SetVectorOutputImage(const gfx::Image& /*picture*/) {}
  virtual int32_t VectorBaseStamp() const { return 0; }
  // Whether the blend of the current result with the generation of that stamp can stay
  // a vector result (it then becomes one).
  virtual bool BlendVectorGenerations(int32_t /*stamp*/, float /*opacity*/, bool /*multiply*/) {
    return false;
  }
  // When picture is the vector output: the vector result redrawn at w x h (which then
  // becomes the vector output); otherwise empty.
  virtual gfx::Image ResizeVectorizeResult(const gfx::Image& /*picture*/, int /*w*/, int /*h*/) {
    return {};
  }

  // --- the run's thread: tools of higher layers; empty when not available ---
  // The paper texture laid over the picture.
  virtual gfx::Image ApplyTexture(const gfx::Image& /*picture*/, const gfx::Image& /*texture*/,
                                  int /*strength*/, float /*scale*/) {
    return {};
  }
  // The picture enlarged by width on every side with a border of painted strokes.
  virtual gfx::Image RenderBrushstrokesFrame(const gfx::Image& /*picture*/,
                                             const gfx::Image& /*brushSheet*/, uint32_t /*color*/,
                                             int /*width*/, int /*brushSize*/) {
    return {};
  }
};
