repeated pages: 1 from d0\.yaml
repeated pages: 1 from d1\.yaml
repeated pages: 1 from d10\.yaml
repeated pages: 2 from d11\.yaml
repeated pages: 4 from d11\.yaml
built \./webOutput in [0-9]+\.[0-9]{2} s: 9 written, 0 kept, 0 warnings
