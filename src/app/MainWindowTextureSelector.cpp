// The main window's texture selector: the repository's textures and the custom ones
// in a tool frame, the choice kept in the window's fields.
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/WorkspaceBridge.h"
#include "brushes/Repository.h"
#include "effectpanel/TextureSelector.h"

namespace {

// Connects the texture selector panel to the window. The host translates between the window's
// stored texture fields and the panel's choice structure, and InstallTextureSelector puts a
// factory in TextureSelectorFrame that builds a new panel for each opening. Host and texture list
// are shared by those openings, so the list outlives the single panel.
class TTextureSelectorHost : public ITextureSelectorHost {
 public:
  explicit TTextureSelectorHost(MainWindow& form) : form_(form) {}
  gfx::Image DisplayedImage() const override { return form_.VOdImage(); }
  TStoredTextureChoice StoredTextureChoice() const override {
    TStoredTextureChoice c;
    c.Valid = form_.StoredTextureSettingsValid;
    c.Name = form_.StoredTextureName;
    c.Number = form_.StoredTextureNumber;
    c.IsCustom = form_.StoredTextureIsCustom;
    c.Strength = float(form_.StoredTextureStrength());
    c.Scale = form_.StoredTextureScale();
    c.Bitmap = form_.StoredTextureBitmap();
    return c;
  }
  void StoreTextureChoice(const TStoredTextureChoice& c) override {
    form_.StoredTextureSettingsValid = c.Valid;
    form_.StoredTextureName = c.Name;
    form_.StoredTextureNumber = c.Number;
    form_.StoredTextureIsCustom = c.IsCustom;
    // Bitmap, strength and scale go in through one call, so they change together.
    form_.SetStoredTexture(c.Bitmap, c.Strength, c.Scale);
  }
  void CloseTextureSelector() override {
    MainWindow* form = &form_;
    // Closing is put off to the next pass of the event loop, so the panel is not taken down inside
    // its own call. With the window as context, Qt drops the call if the window has been destroyed
    // meanwhile.
    QTimer::singleShot(0, form, [form] { form->CloseOverlay(); });
  }
  void ShowTextureMessage(const std::string& text) override { ::ShowMessage(text, &form_); }

 private:
  MainWindow& form_;
};

}  // namespace

void MainWindow::InstallTextureSelector() {
  auto host = std::make_shared<TTextureSelectorHost>(*this);
  // Custom textures join the built-in ones for the program's run.
  auto items = std::make_shared<std::vector<TTextureItem>>();
  TextureSelectorFrame = [host, items](MainWindow& form) {
    if (!form.FWorkspace || form.FWorkspace->OverlayShowing()) return;
    // Filled on the first opening and not at start; later openings find the list as it was left,
    // with what was added to it.
    if (items->empty()) {
      const TRepository& repository = Repository();
      for (int i = 0; i < TRepository::kTextureCount; ++i)
        items->push_back(
            {TRepository::kTextureNames[size_t(i)], repository.TextureList[size_t(i)]});
    }
    auto* panel = new TFrameTextureSelector(*host, *items);
    panel->OnTextureSelected = [&form](QWidget*, const gfx::Image& texture, int strength,
                                       float scale) {
      form.OnTextureSelectorFrameSelected(texture, strength, scale);
    };
    // The textures are loaded before the frame is shown, and the focus is set once it is up.
    panel->LoadTextures();
    form.FWorkspace->ShowToolFrame(panel);
    panel->Button1->setFocus();
  };
}
