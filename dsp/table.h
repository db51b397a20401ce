// Curves sampled at equal steps over 0..1, read back with linear interpolation.
#pragma once

struct _table_struct {
    int size;    // number of entries N
    float* data; // N + 1 entries; the last is a guard equal to entry N - 1
    float output;
};

void table_init(_table_struct* table, unsigned size);
void table_free(_table_struct* table);
void table_fill(_table_struct* table, int kind, float a, float b);
float table_lookup(_table_struct* table, float x);
float table_inverse_calculate(int kind, float y, float a, float b);
