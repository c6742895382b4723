/*
 * Defines the map shop's logging category that lcShop names.
 */
#include "catalogue/ShopLog.h"

Q_LOGGING_CATEGORY(lcShop, "ov.catalogue.shop")
