// The main window's texture selector: the repository's textures and the custom ones
// in a tool frame, the choice kept in the window's fields.
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "app/U_Dialogs.h"
#include "app/U_WorkspaceBridge.h"
#include "app/Unit1.h"
#include "brushes/U_repository.h"
#include "effectpanel/U_TextureSelector.h"

namespace {

// Gives the texture frame access to the form: it copies the stored choice out of and into the
// form's fields, and passes on closing and messages. The form must outlive it.
class TTextureSelectorHost : public ITextureSelectorHost {
 public:
  explicit TTextureSelectorHost(TForm1& form) : form_(form) {}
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
  // Mirrors StoredTextureChoice: a field added to the one has to be added to the other, or it is
  // lost between two openings of the frame.
  void StoreTextureChoice(const TStoredTextureChoice& c) override {
    form_.StoredTextureSettingsValid = c.Valid;
    form_.StoredTextureName = c.Name;
    form_.StoredTextureNumber = c.Number;
    form_.StoredTextureIsCustom = c.IsCustom;
    form_.SetStoredTexture(c.Bitmap, c.Strength, c.Scale);
  }
  void CloseTextureSelector() override {
    TForm1* form = &form_;
    // Closing waits for the next turn of the event loop, so the frame is not taken down while its
    // own handler is still on the stack. The form is the timer's context object, so the call is
    // dropped if the form is destroyed first.
    QTimer::singleShot(0, form, [form] { form->CloseOverlay(); });
  }
  void ShowTextureMessage(const std::string& text) override { ::ShowMessage(text, &form_); }

 private:
  TForm1& form_;
};

}  // namespace

void TForm1::InstallTextureSelector() {
  // The lambda below holds shared pointers to the host and the item list, so both outlive each
  // frame, which is handed references to them.
  auto host = std::make_shared<TTextureSelectorHost>(*this);
  // Custom textures join the built-in ones for the program's run.
  auto items = std::make_shared<std::vector<TTextureItem>>();
  TextureSelectorFrame = [host, items](TForm1& form) {
    if (!form.FWorkspace || form.FWorkspace->OverlayShowing()) return;
    // The built-in textures are added at the first opening only, when the repository is asked for.
    // Later openings find the list filled and add no duplicates, and items the frame has added to
    // it are still there.
    if (items->empty()) {
      const TForm3& repository = Repository();
      for (int i = 0; i < TForm3::kTextureCount; ++i)
        items->push_back({TForm3::kTextureNames[size_t(i)], repository.TextureList[size_t(i)]});
    }
    // The frame is made anew for each opening; what lasts between openings is in the list and in
    // the form's fields.
    auto* panel = new TFrameTextureSelector(*host, *items);
    panel->OnTextureSelected = [&form](QWidget*, const gfx::Image& texture, int strength,
                                       float scale) {
      form.OnTextureSelectorFrameSelected(texture, strength, scale);
    };
    panel->LoadTextures();
    form.FWorkspace->ShowToolFrame(panel);
    panel->Button1->setFocus();
  };
}
