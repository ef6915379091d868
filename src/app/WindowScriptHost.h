#pragma once
// The main window as the script engine and the script editor see it: the displayed
// picture, the erase-background and contour switches, the LUT, palette and Truchet
// choices, the vector result, and the editor's view of the window's settings.
#include "scripting/ScriptEditor.h"
#include "scripting/ScriptHost.h"

class MainWindow;

class TWindowScriptHost final : public IScriptHost, public IScriptEditorOwner {
 public:
  explicit TWindowScriptHost(MainWindow& form) : form_(form) {}

  // --- IScriptHost, main thread ---
  void ShowPicture(const gfx::Image& picture) override;
  bool EraseBackground() const override;
  void SetEraseBackground(bool on) override;
  void SetContour(bool on, uint32_t color) override;
  void SetSvgMode(bool pathsOnly, uint32_t color, float width) override;
  void SetLutFile(const std::string& path) override;
  bool LoadEmbeddedLut(const std::string& name) override;
  void InitEmbeddedLuts() override;
  bool LoadPaletteReference(const std::string& path) override;
  void StoreTruchetTile(const TTruchetTileSet& tile) override;
  // --- IScriptHost, the run's thread ---
  bool IsVectorOutputImage(const gfx::Image& picture) const override;
  bool VectorHasRegions() const override;
  void SetVectorOutputImage(const gfx::Image& picture) override;
  int32_t VectorBaseStamp() const override;
  bool BlendVectorGenerations(int32_t stamp, float opacity, bool multiply) override;
  gfx::Image ResizeVectorizeResult(const gfx::Image& picture, int w, int h) override;

  // --- IScriptEditorOwner ---
  TScriptEditorState ScriptEditorState() const override;
  void CenterImageInPaintBox() override;
  bool ConfirmOverwrite(const std::string& fileName) override;
  void ShowMessage(const std::string& text) override;
  void SetCancel(bool cancel) override;
  bool LightTheme() const override;
  uint32_t ThemeGrey(uint32_t dark) const override;
  uint32_t DimColor(uint32_t c) const override;
  void UnlinkScriptEditorWindow() override;

 private:
  MainWindow& form_;
};
