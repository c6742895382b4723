import QtQuick
import QtQuick.Controls.Material
import com.orvane.ov 1.0

// A picture filling the item; without one, the theme's background texture.
CImageItem {
    id: imageItem

    Image {
        anchors.fill: parent
        source: String(imageItem.imageSource) !== "" ? imageItem.imageSource
              : (imageItem.Material.theme === Material.Dark ? "qrc:/dark_brushed_metal.jpg" : "qrc:/databackground_320.png")
        fillMode: imageItem.fill ? Image.PreserveAspectCrop : Image.PreserveAspectFit
    }
}
