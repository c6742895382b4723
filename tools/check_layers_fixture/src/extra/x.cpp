// Defines one global int with external linkage, zero-initialized by static storage.
int x;
