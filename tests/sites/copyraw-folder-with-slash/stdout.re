written \./webOutput/img/a\.png
raw copies: 1 file
built \./webOutput in [0-9]+\.[0-9]{2} s: 1 written, 0 kept, 0 warnings
