#pragma once

#include "ui/builder.h"
#include "ui/layout.h"

#include <QString>
#include <QWidget>

namespace pelloran {

// The skin file, in the folder "x" beside the program.
inline const QString kSkinFolder = QStringLiteral("x");
inline const QString kSkinFile = QStringLiteral("o.cjs");

// The skin component SkinFramework1. Its five operations are driven by ApplySkin, in the
// order they are declared here.
class SkinComponent {
 public:
  virtual ~SkinComponent() = default;
  // Loads the skin from a file; the second text names a section within it ("" for the
  // file's only one).
  virtual void LoadSkin(const QString& skinFile, const QString& section) = 0;
  // Apply options: a set of bits, kSkinApplyWindows among them.
  virtual int ApplyOptions() const = 0;
  virtual void SetApplyOptions(int options) = 0;
  // Whether the skin's colours, and its fonts and sizes, reach the controls.
  virtual void SetApplyColors(bool on) = 0;
  virtual void SetApplyMetrics(bool on) = 0;
  // Puts the loaded skin on a window and all of its controls.
  virtual void ApplyWindow(QWidget& window) = 0;
};

// Apply-option bit: skin the window itself, not only its controls.
inline constexpr int kSkinApplyWindows = 1;

// The skin component of this program: a skin file is a Qt style sheet.
class StyleSheetSkin : public SkinComponent {
 public:
  void LoadSkin(const QString& skinFile, const QString& section) override;
  int ApplyOptions() const override { return options_; }
  void SetApplyOptions(int options) override { options_ = options; }
  void SetApplyColors(bool on) override { colors_ = on; }
  void SetApplyMetrics(bool on) override { metrics_ = on; }
  void ApplyWindow(QWidget& window) override;

  const QString& styleSheet() const { return sheet_; }
  bool applyColors() const { return colors_; }
  bool applyMetrics() const { return metrics_; }

 private:
  QString sheet_;
  int options_ = 0;
  bool colors_ = false;
  bool metrics_ = false;
};

// The system's button-face colour, which a skinned window takes as its background.
QColor ButtonFaceColour();

// Skins the main window from "x/o.cjs" beside the program. Without that file, or with a
// hidden one, nothing at all happens. Otherwise the window and its frames and check
// boxes take the button-face colour and the skin component is driven in its order.
void ApplySkin(QWidget& form, const WindowTable& layout, const BuiltWindow& controls,
               SkinComponent& skin, const QString& programFolder);

}  // namespace pelloran
