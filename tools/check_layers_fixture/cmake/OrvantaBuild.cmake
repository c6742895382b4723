# The areas, in an order that is not the table's.
set(OV_AREAS core charts ui maps)
