// A value at the largest whole pixel size, from minimumPointSize up to
// maximumPointSize, at which it fits the item (FittedTextSizer, as for
// FittedText), drawn by a ValueText: a value that changes ten times a second
// is laid out once per change and keeps its glyph images and node.
import QtQuick
import com.orvane.ov 1.0

ValueText {
    id: fitted

    property real minimumPointSize: 10
    property real maximumPointSize: 300

    font.pixelSize: 100
    font.preferShaping: false

    FittedTextSizer {
        target: fitted
        minimumPointSize: fitted.minimumPointSize
        maximumPointSize: fitted.maximumPointSize
    }
}
