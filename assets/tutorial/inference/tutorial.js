// Every "close" button closes the tutorial window.
document.addEventListener("DOMContentLoaded", function () {
  for (const button of document.querySelectorAll("button.close")) {
    button.addEventListener("click", function () { window.obxWebView.close(); });
  }
});
