#pragma once
// What the map view asks of the chart catalogue: the best chart at a position
// and scale, the next chart in or out, the charts under a point, the place-name
// data of a chart and the best free map of the map shop. The catalogue
// implements it and is installed with setChartChooser at start-up; without a
// chooser the map view opens only the charts it is given.
// GUI thread only.
#include "core/InterfaceSlot.h"
#include "core/OV_HWND.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class IChartChooser
{
public:
    virtual ~IChartChooser() = default;

    // Paths of installed charts; empty when there is none.
    virtual std::string bestChartPath(double lat, double lon, double scale) const = 0;
    // The next chart with a larger (`out`) or smaller scale than `scale` at
    // the position.
    virtual std::string nextChartPath(double lat, double lon, double scale, bool out) const = 0;
    // Another chart of about the scale of the chart at `currentPath` that
    // holds the position further inside its east and west edges (across the
    // 180th meridian: the chart about it); empty when there is none.
    virtual std::string deeperChartPath(double lat, double lon, const std::string &currentPath) const
    {
        (void)lat;
        (void)lon;
        (void)currentPath;
        return {};
    }

    struct Choice
    {
        std::string title;
        std::string path;
        bool current = false; // the chart at `currentPath`
    };
    // The charts of the selected map types that cover the position.
    virtual std::vector<Choice> chartsAt(double lat, double lon, const std::string &currentPath) const = 0;
    virtual std::size_t chartCount() const = 0;

    // Finds the associated data file `kind` for the data name `name`, from the
    // map shop when needed; `done` runs once with its path, or empty.
    virtual void getAssocFile(OV_HWND window, const std::string &name, const std::string &kind,
                              const std::function<void(const std::string &)> &done) = 0;
    // The folder of the map shop's charts and redirect files.
    virtual std::string mapShopFolder() const = 0;

    // Asks the map shop for the best free map at the position and downloads
    // it; `done` runs once with the installed chart's path, or false.
    virtual void downloadBestFreeMap(OV_HWND window, double lat, double lon,
                                     const std::function<void(bool ok, const std::string &path)> &done) = 0;
};

inline IChartChooser *chartChooser() { return InterfaceSlot<IChartChooser>::current(); }
// Installs an implementation (null removes it); returns the previous one.
inline IChartChooser *setChartChooser(IChartChooser *next) { return InterfaceSlot<IChartChooser>::install(next); }
