#pragma once

namespace tsr {

// Where the HTTP plugin learns the display's scale factor for its "User-Agent". The GTK
// side asks the display (gtk/); without a source the GDK_SCALE variable or 1 is used.
class DisplayScaleSource {
public:
    virtual ~DisplayScaleSource() = default;
    virtual double displayScale() const = 0;
};

} // namespace tsr
