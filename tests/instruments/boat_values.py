#!/usr/bin/python3
"""What each boat instrument item must show after each line of an NMEA file,
from pynmea2's decode of the line, formatted as the items format it (speeds
in knots, depths in metres, temperatures in Celsius). Prints one
"<line index>\t<kind id>\t<text>" per item a line changes."""
import struct
import sys

import pynmea2


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def speed(knots):
    knots = f32(knots)
    return '%.2f' % knots if knots < 1 else '%.1f' % knots


def depth(metres):
    metres = f32(metres)
    if metres <= -9999:
        return '---'
    if abs(metres) < 0.01:
        return '0.0'
    return '%.0f' % metres if abs(metres) >= 10 else '%.1f' % metres


def num(text):
    try:
        return float(text) if text not in (None, '') else None
    except ValueError:
        return None


def rudder(r, marks):
    r = f32(r)
    return marks[0] + '%.1f\u00b0' % -r if r < 0 else '%.1f\u00b0' % r + marks[1]


TO_KNOTS = {'N': 1.0, 'K': 0.5399568, 'M': 3600.0 / 1852.0, 'S': 1 / 1.1507795}


def main(path):
    engines = [0.0, 0.0]
    smoothed = None
    with open(path, encoding='latin-1') as f:
        for index, line in enumerate(f):
            line = line.strip()
            try:
                s = pynmea2.parse(line, check=True)
            except Exception:
                continue
            kind = getattr(s, 'sentence_type', '')
            out = []
            if kind == 'VHW':
                knots = num(s.water_speed_knots)
                if knots is not None and s.data[5] == 'N':
                    out.append((33, speed(knots)))
            elif kind == 'MWV':
                a, v = num(s.wind_angle), num(s.wind_speed)
                if s.status == 'A' and s.reference == 'R' and a is not None and v is not None:
                    a = f32(a)
                    angle = '>%03d ' % int(f32(360 - a + 0.499)) if a > 180 else ' %03d<' % int(f32(a + 0.499))
                    out += [(34, angle), (35, speed(v * TO_KNOTS.get(s.wind_speed_units, 1.0)))]
            elif kind == 'DPT':
                d = num(s.depth)
                offset = num(s.offset) or 0.0
                out.append((36, depth(f32(f32(d) + f32(max(offset, 0.0)))) if d is not None else '--'))
            elif kind == 'DBT':
                if s.data[3] == 'M':
                    d = num(s.depth_meters)
                    out.append((36, depth(d) if d is not None else '--'))
            elif kind == 'MTW':
                t = num(s.temperature)
                if t is not None and s.units == 'C':
                    out.append((78, '%.1f' % f32(t)))
            elif kind == 'RSA':
                r = num(s.rsa_starboard)
                if r is not None and s.rsa_starboard_status == 'A':
                    smoothed = f32(r) if smoothed is None else f32(smoothed * f32(0.9885) + r * (1 - f32(0.9885)))
                    out += [(80, rudder(r, '<>')), (81, rudder(smoothed, ('<<', '>>')))]
            elif kind == 'RPM':
                revs, number = num(s.speed), num(s.engine_no)
                if s.status == 'A' and revs is not None:
                    if number is None or number <= 1:
                        engines[0] = f32(revs)
                    elif number == 2:
                        engines[1] = f32(revs)
                    text = '%.0f' % engines[0] + (' %.0f' % engines[1] if engines[1] > 0 else '')
                    out.append((82, text))
            for k, text in out:
                print('%d\t%d\t%s' % (index, k, text))


if __name__ == '__main__':
    main(sys.argv[1])
