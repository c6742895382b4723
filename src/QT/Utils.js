.pragma library

// Angles of the circular gauge. Gauge angles are degrees, 0 up (12 o'clock),
// clockwise; screen angles are radians, 0 at 3 o'clock, clockwise on the
// screen (y down), as trigonometry and the Canvas arc take them.

var pi2 = 2 * Math.PI;

function degToRad(degrees) {
    return degrees * (Math.PI / 180);
}

// Gauge angle to screen angle.
function degToRadOffset(degrees) {
    return (degrees - 90) * (Math.PI / 180);
}

function radToDeg(radians) {
    return radians * (180 / Math.PI);
}

// Screen angle to gauge angle.
function radToDegOffset(radians) {
    return radians * (180 / Math.PI) + 90;
}

// The top-left corner of a width x height item centred on the point of the
// circle about (xCenter, yCenter) at angleOnCircle (screen angle), at
// distanceAlongRadius from the centre.
function centerAlongCircle(xCenter, yCenter, width, height, angleOnCircle, distanceAlongRadius) {
    return Qt.point(xCenter - width / 2 + distanceAlongRadius * Math.cos(angleOnCircle),
                    yCenter - height / 2 + distanceAlongRadius * Math.sin(angleOnCircle));
}

function roundEven(number) {
    var result = Math.round(number);
    return result % 2 === 0 ? result : result + 1;
}
