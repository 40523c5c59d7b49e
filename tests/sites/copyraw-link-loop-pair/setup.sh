ln -s ../e webInput/d/x
ln -s ../d webInput/e/y
