// A text at the largest whole pixel size, from minimumPointSize up to
// maximumPointSize, at which every one of its lines fits the item's width
// and all of them its height: what Text.Fit gives, worked out from the
// font's metrics instead of laying the text out at size after size each
// time it changes (FittedTextSizer, which follows the text from C++). A
// value that changes ten times a second then costs one layout. Shaping is
// left to the scripts that need it: numbers and units are laid out from the
// font's glyph table alone.
import QtQuick
import com.orvane.ov 1.0

Text {
    id: fitted

    property real maximumPointSize: 300

    font.pixelSize: 100
    font.preferShaping: false
    fontSizeMode: Text.FixedSize
    textFormat: Text.PlainText

    FittedTextSizer {
        target: fitted
        minimumPointSize: fitted.minimumPointSize
        maximumPointSize: fitted.maximumPointSize
    }
}
