// How the 640x480 frame fills the page, chosen with ?scale= as the Linux
// build's VESTREL_SCALE chooses it:
//   sharp    (the default) as large as 4:3 allows: the frame scaled up by
//            the largest whole factor that fits with nearest sampling, then
//            smoothly to the final size (crisp pixels, none wider than another)
//   integer  the largest whole factor that fits (below 1x, the largest 4:3
//            rectangle), nearest sampling
//   smooth   as large as 4:3 allows, smooth
// The frame canvas keeps the show's pixels as drawn (the tests read it);
// sharp shows a second canvas, the whole-factor copy of it.
'use strict';

window.vestrelScale = (function () {
  const ways = ['sharp', 'integer', 'smooth'];
  const asked = new URLSearchParams(location.search).get('scale');
  let way = 'sharp';
  if (asked !== null) {
    if (ways.includes(asked)) way = asked;
    else console.warn('vestrel: scale=' + asked + ' is not one of sharp, integer, smooth; using sharp');
  }
  const frame = document.getElementById('screen');
  const upscaled = document.getElementById('upscaled');
  let upscaledContext = null;
  let rect = { x: 0, y: 0, width: 0, height: 0, factor: 1 };

  // The picture's rectangle in an output of device pixels, centred.
  function fit(outWidth, outHeight) {
    const whole = Math.min(Math.floor(outWidth / 640), Math.floor(outHeight / 480));
    let width, height;
    if (way === 'integer' && whole >= 1) {
      width = 640 * whole;
      height = 480 * whole;
    } else if (outWidth * 480 <= outHeight * 640) {
      width = outWidth;
      height = Math.floor(outWidth * 480 / 640);
    } else {
      height = outHeight;
      width = Math.floor(outHeight * 640 / 480);
    }
    width = Math.max(width, 1);
    height = Math.max(height, 1);
    const factor = Math.max(1, Math.min(Math.floor(width / 640), Math.floor(height / 480)));
    return { x: Math.floor((outWidth - width) / 2), y: Math.floor((outHeight - height) / 2),
             width, height, factor };
  }

  function draw() {
    if (upscaledContext) upscaledContext.drawImage(frame, 0, 0, upscaled.width, upscaled.height);
  }

  function layout() {
    const ratio = window.devicePixelRatio || 1;
    rect = fit(Math.round(window.innerWidth * ratio), Math.round(window.innerHeight * ratio));
    const sharp = way === 'sharp' && rect.factor >= 2;
    const shown = sharp ? upscaled : frame;
    frame.style.display = sharp ? 'none' : 'block';
    upscaled.style.display = sharp ? 'block' : 'none';
    shown.style.width = rect.width / ratio + 'px';
    shown.style.height = rect.height / ratio + 'px';
    frame.style.imageRendering = way === 'integer' ? 'pixelated' : 'auto';
    if (sharp) {
      if (upscaled.width !== 640 * rect.factor) {
        upscaled.width = 640 * rect.factor;
        upscaled.height = 480 * rect.factor;
        upscaledContext = upscaled.getContext('2d', { alpha: false });
      }
      upscaledContext.imageSmoothingEnabled = false;
      draw();
    } else {
      upscaledContext = null;
    }
  }

  window.addEventListener('resize', layout);
  layout();
  return { way, draw, layout, rect: () => rect };
})();
