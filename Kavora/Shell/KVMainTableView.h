#pragma once
#include <QListWidget>
#include <QPainterPath>

// The tab list of the side bar. The page shown is marked by a bar across
// its row with a notch at the right end, in the colour of the pages, that
// points at the page. Signed out (the logs read without an account) no row
// is marked: no page of an account is shown.
class KVMainTableView : public QListWidget
{
    Q_OBJECT
public:
    // The bar's colour; the notch takes the pages' background.
    static const QColor kMarkerColor;

    explicit KVMainTableView(QWidget *parent = nullptr);

    bool isLoggedIn() const { return mIsLoggedIn; }
    void setIsLoggedIn(bool loggedIn);

    // The marker of a row's rectangle: the bar less the notch.
    static QPainterPath markerPath(const QRect &row);
    static QPainterPath notchPath(const QRect &row);

private:
    bool mIsLoggedIn = false;
};
