# A link out of the site to a folder whose link leads back in.
ln -s "$PWD/webInput/d" ../outside/back
ln -s ../../../outside webInput/d/out
